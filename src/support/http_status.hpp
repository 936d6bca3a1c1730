#pragma once

#include <string>

namespace tressival::support {

// "404 Not Found"; a code without a standard phrase reads "599 <unknown status code>".
std::string http_status_text(long status);

}  // namespace tressival::support
