#pragma once
// The search language of Drive's files.list `q`, as far as the fake Drive serves it: terms joined
// by "and" (parentheses allowed), each one of
//   name = 'x' | name != 'x' | name contains 'x' | mimeType = 'x' | mimeType != 'x'
//   trashed = true|false | trashed != true|false | 'id' in parents
//   appProperties has { key='k' and value='v' }
// String literals are in single quotes; inside them \' stands for ' and \\ for \. Anything else
// ("or", "not", other fields, other escapes, trailing text) makes the query invalid.

#include <optional>
#include <string>
#include <vector>

#include "tools/dev-backend/GoogleState.h"

namespace devbackend::google {

class DriveQuery {
public:
    // None when the text is not a query of the forms above.
    static std::optional<DriveQuery> parse(const std::string& text);
    bool matches(const DriveItem& item) const;

private:
    struct Term {
        enum class Kind { name, nameContains, mimeType, trashed, inParents, appProperty } kind;
        bool negated = false;
        std::string first;   // the value, or the property key
        std::string second;  // the property value
        bool flag = false;   // trashed
    };
    std::vector<Term> terms_;
};

}  // namespace devbackend::google
