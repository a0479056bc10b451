#include "lumivane/platform/scope_guard.hpp"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

namespace lumivane {
namespace {

// Leaves a scope holding both guards, normally or by an exception, and records what ran.
std::string leave(bool by_exception) {
  std::string ran;
  try {
    const OnExit always([&] { ran += "exit "; });
    const OnFailure undo([&] { ran += "undo "; });
    if (by_exception) throw std::runtime_error("step failed");
    ran += "done ";
  } catch (const std::runtime_error& e) {
    ran += e.what();
  }
  return ran;
}

TEST(ScopeGuard, UndoRunsOnlyWhenAnExceptionLeavesTheScope) {
  EXPECT_EQ(leave(false), "done exit ");
  EXPECT_EQ(leave(true), "undo exit step failed");
}

// A destructor that runs while an exception unwinds may use a guard of its own: the exception
// already on its way is not one that left the guard's scope.
struct CleansUp {
  std::string& ran;
  ~CleansUp() { ran += leave(false); }
};

TEST(ScopeGuard, AnExceptionAlreadyUnwindingIsNotTheScopesFailure) {
  std::string ran;
  try {
    const CleansUp cleanup{ran};
    throw std::logic_error("outer");
  } catch (const std::logic_error&) {
  }
  EXPECT_EQ(ran, "done exit ");
}

}  // namespace
}  // namespace lumivane
