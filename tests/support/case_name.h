// Names for the cases of a parameterised suite, taken from a description in the parameter.
// Without one GoogleTest prints the parameter's bytes, pointers included, so the names ctest
// lists change from build to build and a case cannot be picked out or rerun by name.
#pragma once

#include <cctype>
#include <ostream>
#include <string>
#include <string_view>

namespace testsupport {

// GoogleTest takes only letters, digits and underscores: every run of anything else becomes one
// underscore, and none is left at either end.
inline std::string CaseName(std::string_view description) {
    std::string name;
    bool gap = false;
    for (const char c : description) {
        if (std::isalnum(static_cast<unsigned char>(c)) != 0) {
            if (gap && !name.empty()) name += '_';
            name += c;
            gap = false;
        } else {
            gap = true;
        }
    }
    return name;
}

// GoogleTest prints a case's parameter beside the case in the test list and in every failure;
// left alone it prints the record's bytes. A test file takes these into the namespace of its case
// records with `using testsupport::PrintTo;`: a record prints its name, or its description. A
// record with neither has a PrintTo of its own.
template <class Case>
concept NamedCase = requires(const Case& c) {
    std::string_view(c.name);
};
template <class Case>
concept DescribedCase = requires(const Case& c) {
    std::string_view(c.description);
};

template <NamedCase Case>
void PrintTo(const Case& c, std::ostream* os) {
    *os << c.name;
}
template <DescribedCase Case>
requires(!NamedCase<Case>) void PrintTo(const Case& c, std::ostream* os) {
    *os << c.description;
}

}  // namespace testsupport
