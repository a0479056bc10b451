#pragma once
// The Qt application of a widget test (offscreen), and waiting while the event loop runs.

#include <chrono>
#include <functional>
#include <thread>

#include <QApplication>

#include "lumivane/quillmoor/application.hpp"

namespace lumivane::quillmoor_test {

/// One application per test process, with the program's style sheet and icon. It is never
/// destroyed: Qt's own globals may already be gone when static objects are torn down at exit.
inline QApplication& qt_app() {
  static int argc = 1;
  static char name[] = "Quillmoor";
  static char* argv[] = {name, nullptr};
  static auto* app = new quillmoor::Application(argc, argv, "Lumivane Profiles: Lumivane Plugin");
  return *app;
}

/// Runs the event loop until `done` holds or `seconds` pass; says whether it held.
inline bool run_until(const std::function<bool()>& done, double seconds = 60) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    QApplication::processEvents(QEventLoop::AllEvents, 20);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

}  // namespace lumivane::quillmoor_test
