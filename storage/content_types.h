// The content type an upload is stored with, from its file name.
//
// contentTypeForFileName looks at the extension of the name's last path
// segment (after its last "."; a name that starts with its only "." has
// none), case-insensitively, in a table of common document, image, audio,
// video, archive and text types; any other name is
// "application/octet-stream". A browser given a link to the object then
// shows or plays it instead of offering an unreadable download. Pure.
#pragma once

#include <string_view>

std::string_view contentTypeForFileName(std::string_view fileName);
