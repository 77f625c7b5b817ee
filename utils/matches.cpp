// Matching a command-line word against an option's forms.
#include "utils/option.h"

namespace Utilities {

bool BaseOption::matches(const std::string& arg) const {
  std::string::size_type start = 0;
  for (;;) {
    const auto stop = key_.find(',', start);
    const auto length = (stop == std::string::npos ? key_.size() : stop) - start;
    if (arg.size() == length && key_.compare(start, length, arg) == 0) return true;
    if (stop == std::string::npos) return false;
    start = stop + 1;
  }
}

}  // namespace Utilities
