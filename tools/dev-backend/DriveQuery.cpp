#include "tools/dev-backend/DriveQuery.h"

#include <algorithm>
#include <cctype>
#include <stdexcept>

namespace devbackend::google {

namespace {

struct Token {
    enum class Kind { word, string, symbol, end } kind;
    std::string text;
};

class Invalid : public std::runtime_error {
public:
    Invalid() : std::runtime_error("invalid query") {}
};

std::vector<Token> tokenize(const std::string& text) {
    std::vector<Token> tokens;
    std::size_t i = 0;
    while (i < text.size()) {
        const char c = text[i];
        if (std::isspace((unsigned char)c)) {
            ++i;
        } else if (c == '\'') {
            std::string value;
            ++i;
            bool closed = false;
            while (i < text.size()) {
                if (text[i] == '\\') {
                    if (i + 1 >= text.size() || (text[i + 1] != '\'' && text[i + 1] != '\\')) throw Invalid();
                    value += text[i + 1];
                    i += 2;
                } else if (text[i] == '\'') {
                    closed = true;
                    ++i;
                    break;
                } else {
                    value += text[i++];
                }
            }
            if (!closed) throw Invalid();
            tokens.push_back({Token::Kind::string, value});
        } else if (std::isalpha((unsigned char)c) || c == '_') {
            std::size_t start = i;
            while (i < text.size() && (std::isalnum((unsigned char)text[i]) || text[i] == '_')) ++i;
            tokens.push_back({Token::Kind::word, text.substr(start, i - start)});
        } else if (c == '!' && i + 1 < text.size() && text[i + 1] == '=') {
            tokens.push_back({Token::Kind::symbol, "!="});
            i += 2;
        } else if (c == '=' || c == '{' || c == '}' || c == '(' || c == ')') {
            tokens.push_back({Token::Kind::symbol, std::string(1, c)});
            ++i;
        } else {
            throw Invalid();
        }
    }
    tokens.push_back({Token::Kind::end, {}});
    return tokens;
}

}  // namespace

std::optional<DriveQuery> DriveQuery::parse(const std::string& text) {
    try {
        const std::vector<Token> tokens = tokenize(text);
        std::size_t at = 0;
        auto peek = [&]() -> const Token& { return tokens[at]; };
        auto next = [&]() -> const Token& { return tokens[at < tokens.size() - 1 ? at++ : at]; };
        auto expectWord = [&](const char* word) {
            const Token& token = next();
            if (token.kind != Token::Kind::word || token.text != word) throw Invalid();
        };
        auto expectSymbol = [&](const char* symbol) {
            const Token& token = next();
            if (token.kind != Token::Kind::symbol || token.text != symbol) throw Invalid();
        };
        auto expectString = [&]() {
            const Token& token = next();
            if (token.kind != Token::Kind::string) throw Invalid();
            return token.text;
        };

        DriveQuery query;
        int depth = 0;
        for (;;) {
            while (peek().kind == Token::Kind::symbol && peek().text == "(") {
                next();
                if (++depth > 16) throw Invalid();
            }
            const Token first = next();
            Term term{Term::Kind::name};
            if (first.kind == Token::Kind::string) {
                expectWord("in");
                expectWord("parents");
                term = Term{Term::Kind::inParents, false, first.text};
            } else if (first.kind == Token::Kind::word && first.text == "appProperties") {
                expectWord("has");
                expectSymbol("{");
                expectWord("key");
                expectSymbol("=");
                const std::string key = expectString();
                expectWord("and");
                expectWord("value");
                expectSymbol("=");
                const std::string value = expectString();
                expectSymbol("}");
                term = Term{Term::Kind::appProperty, false, key, value};
            } else if (first.kind == Token::Kind::word && (first.text == "name" || first.text == "mimeType")) {
                const Token op = next();
                if (op.kind == Token::Kind::word && op.text == "contains" && first.text == "name") {
                    term = Term{Term::Kind::nameContains, false, expectString()};
                } else if (op.kind == Token::Kind::symbol && (op.text == "=" || op.text == "!=")) {
                    term = Term{first.text == "name" ? Term::Kind::name : Term::Kind::mimeType,
                                op.text == "!=", expectString()};
                } else {
                    throw Invalid();
                }
            } else if (first.kind == Token::Kind::word && first.text == "trashed") {
                const Token op = next();
                if (op.kind != Token::Kind::symbol || (op.text != "=" && op.text != "!=")) throw Invalid();
                const Token value = next();
                if (value.kind != Token::Kind::word || (value.text != "true" && value.text != "false")) throw Invalid();
                term = Term{Term::Kind::trashed, op.text == "!=", {}, {}, value.text == "true"};
            } else {
                throw Invalid();
            }
            query.terms_.push_back(term);
            while (peek().kind == Token::Kind::symbol && peek().text == ")") {
                next();
                if (--depth < 0) throw Invalid();
            }
            if (peek().kind == Token::Kind::end) break;
            expectWord("and");
        }
        if (depth != 0) throw Invalid();
        return query;
    } catch (const Invalid&) {
        return std::nullopt;
    }
}

bool DriveQuery::matches(const DriveItem& item) const {
    return std::all_of(terms_.begin(), terms_.end(), [&](const Term& term) {
        bool result = false;
        switch (term.kind) {
            case Term::Kind::name:
                result = item.name == term.first;
                break;
            case Term::Kind::nameContains:
                result = item.name.find(term.first) != std::string::npos;
                break;
            case Term::Kind::mimeType:
                result = item.mimeType == term.first;
                break;
            case Term::Kind::trashed:
                result = item.trashed == term.flag;
                break;
            case Term::Kind::inParents:
                result = std::find(item.parents.begin(), item.parents.end(), term.first) != item.parents.end();
                break;
            case Term::Kind::appProperty: {
                auto found = item.appProperties.find(term.first);
                result = found != item.appProperties.end() && found->second == term.second;
                break;
            }
        }
        return term.negated ? !result : result;
    });
}

}  // namespace devbackend::google
