#include "statements.h"

#include <initializer_list>

namespace fmhost {
namespace {

bool isBlankOrComment(std::string_view line) {
    std::size_t first = line.find_first_not_of(" \t\r");
    return first == std::string_view::npos || line[first] == '#';
}

// The words, then "[", begin the line, case aside.
bool beginsWith(Lexer lexer, std::initializer_list<const char*> words) {
    for (const char* word : words) {
        Token token = lexer.next();
        if (token.kind != TokenKind::Name || foldCase(token.text) != word) return false;
    }
    return lexer.peek().kind == TokenKind::LeftBracket;
}

bool isStepCall(Lexer lexer) {
    return lexer.next().kind == TokenKind::Name && lexer.peek().kind == TokenKind::LeftBracket;
}

Statement parseSetVariable(Lexer& lexer) {
    Statement statement;
    statement.kind = Statement::Kind::SetVariable;
    statement.where = lexer.position();
    lexer.next();
    lexer.next();
    lexer.expect(TokenKind::LeftBracket, "\"[\"");
    statement.name = lexer.expect(TokenKind::Variable, "a $variable").text;
    lexer.expect(TokenKind::Semicolon, "\";\"");
    Position labelAt;
    if (foldCase(lexer.rawUntil(':', labelAt)) != "value")
        throw SourceError(labelAt, "expected \"Value:\"");
    statement.value = parseExpression(lexer);
    lexer.expect(TokenKind::RightBracket, "\"]\"");
    return statement;
}

// The optional storage word of Insert File, then "$var ; PATH ]".
Statement parseFileStep(Lexer& lexer, Statement::Kind kind, int words) {
    Statement statement;
    statement.kind = kind;
    statement.where = lexer.position();
    for (int i = 0; i < words; ++i) lexer.next();
    lexer.expect(TokenKind::LeftBracket, "\"[\"");
    if (kind == Statement::Kind::InsertFile && lexer.peek().kind == TokenKind::Name) {
        Token word = lexer.next();
        if (foldCase(word.text) == "reference")
            statement.insertMode = fmx::host::InsertMode::Reference;
        else if (foldCase(word.text) == "compressed")
            statement.insertMode = fmx::host::InsertMode::Compressed;
        else
            throw SourceError(word.where, "expected \"Reference\", \"Compressed\" or a $variable");
        lexer.expect(TokenKind::Semicolon, "\";\"");
    }
    statement.name = lexer.expect(TokenKind::Variable, "a $variable").text;
    lexer.expect(TokenKind::Semicolon, "\";\"");
    statement.value = parseExpression(lexer);
    lexer.expect(TokenKind::RightBracket, "\"]\"");
    return statement;
}

Statement parseStepCall(Lexer& lexer) {
    Statement statement;
    statement.kind = Statement::Kind::StepCall;
    Token name = lexer.next();
    statement.where = name.where;
    statement.name = name.text;
    lexer.expect(TokenKind::LeftBracket, "\"[\"");
    if (lexer.skipRaw(']')) return statement;  // a label may begin with what no token can
    while (true) {
        StepArgument argument;
        argument.label = lexer.rawUntil(':', argument.labelAt);
        argument.value = parseExpression(lexer);
        statement.arguments.push_back(std::move(argument));
        if (lexer.peek().kind == TokenKind::RightBracket) {
            lexer.next();
            return statement;
        }
        lexer.expect(TokenKind::Semicolon, "\";\" or \"]\"");
    }
}

}  // namespace

Statement parseStatement(std::string_view line, int lineNumber) {
    if (isBlankOrComment(line)) return Statement{};
    Lexer lexer(line, lineNumber);
    Statement statement;
    if (beginsWith(lexer, {"set", "variable"})) {
        statement = parseSetVariable(lexer);
    } else if (beginsWith(lexer, {"insert", "file"})) {
        statement = parseFileStep(lexer, Statement::Kind::InsertFile, 2);
    } else if (beginsWith(lexer, {"export", "field", "contents"})) {
        statement = parseFileStep(lexer, Statement::Kind::ExportField, 3);
    } else if (isStepCall(lexer)) {
        statement = parseStepCall(lexer);
    } else {
        statement.kind = Statement::Kind::Expression;
        statement.where = lexer.position();
        statement.value = parseExpression(lexer);
    }
    lexer.expect(TokenKind::End, "the end of the statement");
    return statement;
}

}  // namespace fmhost
