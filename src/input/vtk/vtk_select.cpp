/*
 * Matches wanted names against the available ones by linear search and exact comparison, and turns
 * a list of names into message text.
 */
#include "input/vtk/vtk_select.h"

#include <algorithm>

namespace ruvo {

bool select_by_name(const std::vector<std::string>& wanted, const std::vector<std::string>& available,
                    std::vector<std::size_t>& picked, std::string& missing) {
    picked.clear();
    missing.clear();
    if (wanted.empty()) {
        for (std::size_t i = 0; i < available.size(); ++i) picked.push_back(i);
        return true;
    }
    for (const std::string& name : wanted) {
        // The first match wins, so of two equal names in `available` only the earlier can be
        // picked by name.
        const auto it = std::find(available.begin(), available.end(), name);
        if (it == available.end()) {
            missing = name;
            picked.clear();
            return false;
        }
        const auto at = static_cast<std::size_t>(it - available.begin());
        // Wanted {b, a, b} against {a, b} gives {1, 0}: the second b finds 1 already in `picked`.
        if (std::find(picked.begin(), picked.end(), at) == picked.end()) picked.push_back(at);
    }
    return true;
}

std::string join_names(const std::vector<std::string>& names) {
    if (names.empty()) return "none";
    std::string text;
    for (std::size_t i = 0; i < names.size(); ++i) {
        // By position: an empty first name keeps its separator too.
        if (i > 0) text += ", ";
        text += names[i];
    }
    return text;
}

}  // namespace ruvo
