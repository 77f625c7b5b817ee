// Call tracing and timing.
#include "utils/time_tracer.h"

#include <algorithm>
#include <cstring>
#include <deque>
#include <fstream>
#include <iomanip>
#include <iostream>
#include <stdexcept>
#include <vector>

namespace Utilities {

bool Time_Tracer::instantstack = false;
bool Time_Tracer::runningstack = false;
bool Time_Tracer::timingon = false;
unsigned int Time_Tracer::pad = 0;
// Ordered and kept unique by name. A record must not change its str while it is in the set, or
// lookups would go wrong.
std::set<TimingFunction*, TimingFunction::comparer_name> Time_Tracer::timingFunctions;
std::stack<std::string> Time_Tracer::stk;

namespace {
// Owns the records that timingFunctions points to, for the life of the process.
std::deque<TimingFunction>& timing_records() {
  // A deque leaves existing elements in place when one is added at the end, so the pointers in
  // timingFunctions stay valid; a vector could move them.
  static std::deque<TimingFunction> records;
  return records;
}
}  // namespace

TimingFunction::TimingFunction(const char* name) : str(name ? name : "") {}

bool TimingFunction::comparer_name::operator()(const TimingFunction* a, const TimingFunction* b) const {
  return std::strcmp(a->str.c_str(), b->str.c_str()) < 0;
}

bool TimingFunction::comparer_time_taken::operator()(const TimingFunction* a, const TimingFunction* b) const {
  // Equal times fall back to the name, so the order of the report is settled.
  if (a->time_taken != b->time_taken) return a->time_taken > b->time_taken;
  return std::strcmp(a->str.c_str(), b->str.c_str()) < 0;
}

Time_Tracer::Time_Tracer(const char* name) { construct(name); }

Time_Tracer::Time_Tracer(char* name) { construct(name); }

void Time_Tracer::construct(const char* name) {
  const char* text = name ? name : "";
  if (instantstack || runningstack) {
    stk.push(text);
    // Kept per object so that the destructor pops just what this tracer pushed, even if a switch
    // changes in between.
    pushed_ = true;
  }
  if (runningstack) {
    ++pad;
    tmp.clear();
    for (unsigned i = 0; i < pad; ++i) tmp += "  ";
    std::cout << tmp << text << std::endl;
  }
  if (timingon) {
    // key is a probe for the lookup and is not stored; the set gets a pointer to the deque's
    // record.
    TimingFunction key(text);
    auto found = timingFunctions.find(&key);
    if (found == timingFunctions.end()) {
      timing_records().emplace_back(text);
      found = timingFunctions.insert(&timing_records().back()).first;
    }
    timingFunction = *found;
    // Started last, so the printing and lookup above stay out of the measured time.
    timingFunction->start();
  }
}

Time_Tracer::~Time_Tracer() {
  if (pushed_ && !stk.empty()) stk.pop();
  if (runningstack && pad > 0) {
    std::cout << tmp << "finished" << std::endl;
    --pad;
  }
  if (timingFunction != nullptr) timingFunction->end();
}

void Time_Tracer::dump_times(const std::string& dir) {
  std::vector<TimingFunction*> byTime(timingFunctions.begin(), timingFunctions.end());
  std::sort(byTime.begin(), byTime.end(), TimingFunction::comparer_time_taken());
  const std::string path = dir + "/timings.txt";
  std::ofstream out(path);
  if (!out) throw std::runtime_error("Unable to write timings file " + path);
  out << "name\tcalls\ttotal seconds\tseconds per call" << std::endl;
  for (const TimingFunction* record : byTime) {
    // Clock ticks become seconds: 1500000 ticks at 1000000 per second give 1.5. The cast comes
    // first, as an integer division would drop the fraction.
    const double total = static_cast<double>(record->time_taken) / CLOCKS_PER_SEC;
    out << record->str << "\t" << record->times_called << "\t" << total << "\t"
        << (record->times_called > 0 ? total / record->times_called : 0.0) << std::endl;
  }
}

void Time_Tracer::dump_instant_stack() {
  // std::stack offers no iteration, so a copy is emptied and stk itself stays intact.
  std::stack<std::string> copy = stk;
  while (!copy.empty()) {
    std::cout << copy.top() << std::endl;
    copy.pop();
  }
}

}  // namespace Utilities
