// The serverless-function wrapper's side of tracing and metrics: the
// context of the function invocation being handled and distribution
// metrics. Outside a wrapper (always, for a command-line tool) there is no
// invocation context and metrics are dropped.
#pragma once

#include "base/context.h"

#include <functional>
#include <string>
#include <vector>

namespace serverless {

struct Metric {
  std::string name;
  double value = 0;
  std::vector<std::string> tags;
};

// True while a function invocation is being handled on this process.
bool InsideWrapper();
// The current invocation's context, or the background context outside one.
base::Context CurrentContext();
// Sends a distribution metric; dropped outside a wrapper.
void Distribution(const std::string& name, double value, const std::vector<std::string>& tags);

// Marks the life of one wrapped invocation: while it exists, CurrentContext
// is `ctx` and metrics go to `sink`.
class InvocationScope {
 public:
  InvocationScope(base::Context ctx, std::function<void(const Metric&)> sink);
  ~InvocationScope();
  InvocationScope(const InvocationScope&) = delete;
  InvocationScope& operator=(const InvocationScope&) = delete;
};

}  // namespace serverless
