// Names for the cases of a parameterised suite, taken from a description in the parameter.
// Without one GoogleTest prints the parameter's bytes, pointers included, so the names ctest
// lists change from build to build and a case cannot be picked out or rerun by name.
#pragma once

#include <cctype>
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

}  // namespace testsupport
