#include "lumivane/quillmoor/fetcher_widget.hpp"

#include <gtest/gtest.h>

#include <QApplication>
#include <QMovie>
#include <QTimer>

#include <filesystem>
#include <functional>

#include "lumivane/quillmoor/run_loop.hpp"
#include "support/fetch_scenario.hpp"
#include "support/qt_app.hpp"

namespace lumivane::quillmoor_test {
namespace {

using nlohmann::json;
using quillmoor::AlertBox;
using quillmoor::FetcherWidget;

/// Closes every alert box as soon as it is shown, keeping what it said and how it looked.
class AlertWatcher {
 public:
  AlertWatcher() {
    QObject::connect(&timer_, &QTimer::timeout, [this] {
      if (auto* box = qobject_cast<AlertBox*>(QApplication::activeModalWidget())) {
        titles.push_back(box->text().toStdString());
        messages.push_back(box->informativeText().toStdString());
        size = box->size();
        box->grab().save(QString(LUMIVANE_QUILLMOOR_SHOTS) + "/quillmoor-alert.png");
        box->done(0);
      }
    });
    timer_.start(50);
  }

  std::vector<std::string> titles;
  std::vector<std::string> messages;
  QSize size;

 private:
  QTimer timer_;
};

bool ended(const Recorder& recorder, const std::string& action) {
  for (const auto& a : recorder.actions()) {
    if (a.rfind(action, 0) == 0) return true;
  }
  return false;
}

TEST(FetcherWindow, ShowsProgressAndErrorsOfARun) {
  qt_app();
  FetchScenario scenario;
  json s = scenario.scenario();
  s["rpc"]["get-print-profile-list"] = {service_test::error_answer({{"code", 31}, {"message", "Print list refused"}})};
  scenario.use(s);
  platform::fetcher::state state;
  Recorder recorder(state);
  AlertWatcher alerts;
  FetcherWidget window(7, state);
  window.setWindowTitle("Lumivane Profiles: Lumivane Plugin");
  window.setMinimumSize(720, 480);
  window.setMaximumSize(720, 480);
  window.show();

  // Built: both buttons disabled while the spinner covers OK.
  EXPECT_FALSE(window.close_button()->isEnabled());
  EXPECT_FALSE(window.ok_button()->isEnabled());
  EXPECT_EQ(window.spinner()->movie_object()->state(), QMovie::Running);
  const auto& films_row = window.progress_widget()->films_row();
  const auto& prints_row = window.progress_widget()->prints_row();
  const auto& cameras_row = window.progress_widget()->cameras_row();
  EXPECT_EQ(films_row.status->text(), "checking status");
  EXPECT_EQ(prints_row.value->text(), "n/a");
  run_until([] { return false; }, 0.7);
  window.grab().save(QString(LUMIVANE_QUILLMOOR_SHOTS) + "/quillmoor-window-busy.png");

  scenario.start(state, 7);
  ASSERT_TRUE(run_until([&] {
    return ended(recorder, "finished:verify_films") && ended(recorder, "finished:verify_cameras") &&
           !alerts.messages.empty() && cameras_row.name->text() == "Verify Cameras:" &&
           films_row.bar->value() == 100 && window.close_button()->isEnabled();
  }));
  run_until([] { return false; }, 0.5);  // let the last records and animations land
  window.grab().save(QString(LUMIVANE_QUILLMOOR_SHOTS) + "/quillmoor-window.png");

  ASSERT_EQ(alerts.messages.size(), 1u);
  EXPECT_EQ(alerts.titles[0], "Profiles Fetcher Error\n");
  EXPECT_EQ(alerts.messages[0], "Print list refused");
  EXPECT_EQ(alerts.size, QSize(500, 220));

  EXPECT_EQ(films_row.name->text(), "Verify Films:");
  EXPECT_EQ(films_row.status->text(), "2");
  EXPECT_EQ(films_row.value->text(), "Film Two") << "the caption of the last verified profile";
  EXPECT_EQ(cameras_row.status->text(), "1");
  EXPECT_EQ(cameras_row.value->text(), "Camera One");
  EXPECT_EQ(prints_row.name->text(), "New Print Media:");
  EXPECT_EQ(prints_row.status->text(), "checking status");
  EXPECT_EQ(window.spinner()->movie_object()->state(), QMovie::NotRunning);
  EXPECT_TRUE(window.close_button()->isEnabled());
  EXPECT_FALSE(window.ok_button()->isEnabled()) << "a category that failed keeps OK disabled";
}

TEST(FetcherWindow, EveryFailedCheckShowsItsErrorAndEnablesClose) {
  struct Case {
    const char* name;
    int mask;
    std::function<void(json&)> edit;
    const char* message;  ///< part of what the alert says
    bool ok;              ///< the category still ends with its verification
  };
  const Case cases[] = {
      {"a film record missing a member", films,
       [](json& s) { FetchScenario::add_unreadable_film(s, "f3"); },
       "The film profile \"f3\" from the profile service cannot be read", true},
      // The check itself is rejected with the JSON library's exception rather than an Error.
      {"camera references of the wrong type", cameras,
       [](json& s) { s["rpc"]["get-camera-references"][0]["json"]["result"]["camera_vendors"][0]["id"] = 5; },
       "type must be string", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    qt_app();
    FetchScenario scenario;
    json s = scenario.scenario();
    c.edit(s);
    scenario.use(s);
    platform::fetcher::state state;
    Recorder recorder(state);
    AlertWatcher alerts;
    FetcherWidget window(c.mask, state);
    window.show();
    scenario.start(state, c.mask);
    ASSERT_TRUE(run_until([&] { return !alerts.messages.empty() && window.close_button()->isEnabled(); }));
    ASSERT_TRUE(recorder.wait_for_categories(c.mask));
    EXPECT_NE(alerts.messages[0].find(c.message), std::string::npos) << alerts.messages[0];
    EXPECT_EQ(window.spinner()->movie_object()->state(), QMovie::NotRunning);
    if (c.ok) {
      // The readable records were still fetched and verified.
      EXPECT_TRUE(run_until([&] { return window.ok_button()->isEnabled(); }));
      EXPECT_TRUE(std::filesystem::exists(scenario.film_path("f1")));
      EXPECT_TRUE(std::filesystem::exists(scenario.film_path("f2")));
    }
  }
}

TEST(FetcherWindow, OkIsEnabledByTheLastVerificationAndUpToDateIsShown) {
  qt_app();
  FetchScenario scenario;
  {
    // A first run stores everything, so the second finds nothing new.
    platform::fetcher::state first;
    Recorder recorder(first);
    scenario.start(first, films);
    ASSERT_TRUE(recorder.wait_for_categories(films));
  }
  platform::fetcher::state state;
  Recorder recorder(state);
  FetcherWidget window(films, state);
  window.show();
  EXPECT_TRUE(window.progress_widget()->films_row().bar->isVisible());
  EXPECT_FALSE(window.progress_widget()->cameras_row().bar->isVisible());
  EXPECT_FALSE(window.progress_widget()->prints_row().name->isVisible());
  bool ok_before_verify = false;
  auto watch = quillmoor::observe_on_ui<platform::fetcher::state::action_t>(
      state.action, &window, [&](const platform::fetcher::state::action_t& a) {
        if (a.kind == platform::fetcher::state::start && a.type == platform::fetcher::state::verify_films) {
          ok_before_verify = window.ok_button()->isEnabled();
        }
      });
  std::vector<std::string> labels;
  auto watch_value = quillmoor::observe_on_ui<platform::fetcher::state::action_t>(
      state.action, &window, [&](const platform::fetcher::state::action_t& a) {
        if (a.kind == platform::fetcher::state::finished && a.type == platform::fetcher::state::check_films) {
          // The window's own handler ran first: it subscribed first.
          labels.push_back(window.progress_widget()->films_row().value->text().toStdString());
          labels.push_back(window.progress_widget()->films_row().status->text().toStdString());
        }
      });
  scenario.start(state, films);
  ASSERT_TRUE(run_until([&] { return window.ok_button()->isEnabled(); }));
  EXPECT_FALSE(ok_before_verify);
  EXPECT_EQ(labels, (std::vector<std::string>{"Up to date", "0"}));
  EXPECT_TRUE(window.close_button()->isEnabled() || run_until([&] { return window.close_button()->isEnabled(); }));
}

TEST(FetcherWindow, ErrorsInABurstShowOnlyTheLastOneAndStopTheSpinner) {
  qt_app();
  platform::fetcher::state state;
  AlertWatcher alerts;
  FetcherWidget window(7, state);
  window.show();
  for (int code : {401, 402, 403}) state.error.on_next({"", Error(code, "failure " + std::to_string(code))});
  state.error.on_next({"", Error(kNotFound, "")});
  ASSERT_TRUE(run_until([&] { return !alerts.messages.empty(); }));
  run_until([] { return false; }, 0.8);
  ASSERT_EQ(alerts.messages.size(), 1u);
  EXPECT_EQ(alerts.messages[0], Error(kNotFound, "").message()) << "an empty text shows the code's own text";
  ASSERT_TRUE(run_until([&] { return window.close_button()->isEnabled(); }));
  EXPECT_EQ(window.spinner()->movie_object()->state(), QMovie::NotRunning);

  // A finished check afterwards changes nothing more; a finished print check never stops it.
  state.error.on_next({"Own title", Error(kFailure, "with a title")});
  ASSERT_TRUE(run_until([&] { return alerts.messages.size() == 2; }));
  EXPECT_EQ(alerts.titles[1], "Own title");
}

TEST(FetcherWindow, ProgressRestartsFromAnEmptyBarAfterReachingTheEnd) {
  qt_app();
  platform::fetcher::state state;
  FetcherWidget window(films, state);
  const auto& bar = *window.progress_widget()->films_row().bar;
  for (std::size_t p : {40, 100}) state.film_progress.on_next({p});
  ASSERT_TRUE(run_until([&] { return bar.value() == 100; }));
  state.film_progress.on_next({0});
  ASSERT_TRUE(run_until([&] { return bar.value() != 100; }));
  EXPECT_EQ(bar.value(), 0);
  state.film_progress.on_next({30});
  ASSERT_TRUE(run_until([&] { return bar.value() == 30; }));
}

TEST(FetcherWindow, CloseEndsTheProcessWithStatusZero) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        qt_app();
        platform::fetcher::state state;
        FetcherWidget window(7, state);
        window.close_button()->setEnabled(true);
        emit window.close_button()->released();
        std::exit(3);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace lumivane::quillmoor_test
