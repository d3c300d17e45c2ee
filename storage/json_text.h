// JSON texts for answers that a FileMaker script reads with JSONGetElement.
//
// jsonString writes a UTF-8 text as a JSON string, quotes included: '"' and
// '\' escaped, \b \f \n \r \t for those controls and \u00XX for the other
// ones below 0x20 and for 0x7F, valid UTF-8 as it is, and each byte that
// starts no valid sequence (a header sent in Latin-1, say) as \ufffd, so the
// answer is JSON whatever a server sent. isValidUtf8 tells whether every
// byte of a text is part of such a valid sequence. Pure.
#pragma once

#include <string>
#include <string_view>

std::string jsonString(std::string_view utf8);
bool isValidUtf8(std::string_view text);
