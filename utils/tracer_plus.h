// A call tracer that also holds its routine's name as a string.
#pragma once

#include <string>

#include "utils/time_tracer.h"

namespace Utilities {

class Tracer_Plus : public std::string, public Time_Tracer {
 public:
  explicit Tracer_Plus(const char* name) : std::string(name ? name : ""), Time_Tracer(name) {}
  explicit Tracer_Plus(char* name) : Tracer_Plus(static_cast<const char*>(name)) {}
};

}  // namespace Utilities
