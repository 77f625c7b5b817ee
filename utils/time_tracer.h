// Scoped call tracing and timing, driven by three process-wide switches
// (all off by default, when a tracer does nothing but hold its name).
#pragma once

#include <ctime>
#include <set>
#include <stack>
#include <string>

namespace Utilities {

// Processor time and call count accumulated for one traced name.
class TimingFunction {
 public:
  explicit TimingFunction(const char* name);

  void start() { start_time = std::clock(); }
  void end() {
    time_taken += std::clock() - start_time;
    ++times_called;
  }

  struct comparer_name {
    bool operator()(const TimingFunction* a, const TimingFunction* b) const;
  };
  // Orders by total time taken, longest first (then by name).
  struct comparer_time_taken {
    bool operator()(const TimingFunction* a, const TimingFunction* b) const;
  };

  // The record's own copy of the traced name.
  std::string str;
  std::clock_t time_taken = 0;
  int times_called = 0;
  std::clock_t start_time = 0;
};

class Time_Tracer {
 public:
  explicit Time_Tracer(const char* name);
  explicit Time_Tracer(char* name);
  virtual ~Time_Tracer();
  Time_Tracer(const Time_Tracer&) = delete;
  Time_Tracer& operator=(const Time_Tracer&) = delete;

  static void setinstantstackon() { instantstack = true; }
  static void setrunningstackon() { runningstack = true; }
  static void settimingon() { timingon = true; }
  // Writes "timings.txt" in dir: one line per traced name, longest total first.
  static void dump_times(const std::string& dir);
  // Writes the names of the traced routines now running, innermost first, on standard output.
  static void dump_instant_stack();

  static bool instantstack;
  static bool runningstack;
  static bool timingon;
  static unsigned int pad;
  static std::set<TimingFunction*, TimingFunction::comparer_name> timingFunctions;
  static std::stack<std::string> stk;

 protected:
  void construct(const char* name);

  std::string tmp;
  TimingFunction* timingFunction = nullptr;

 private:
  bool pushed_ = false;
};

}  // namespace Utilities
