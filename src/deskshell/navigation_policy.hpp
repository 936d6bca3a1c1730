#pragma once

#include <string_view>

namespace deskshell {

enum class NavigationKind { SameView, NewWindow };
enum class NavigationVerdict { Load, Download, Block };

// What the window does with a navigation: the page's own addresses load, the page's own blob: data is
// saved as a download, and everything else (other sites, data: documents, new windows) is refused.
NavigationVerdict navigation_verdict(std::string_view uri, NavigationKind kind, std::string_view own_origin);

}  // namespace deskshell
