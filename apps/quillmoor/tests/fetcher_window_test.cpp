#include "lumivane/quillmoor/fetcher_widget.hpp"

#include <gtest/gtest.h>

#include <QApplication>
#include <QMovie>
#include <QPainter>
#include <QScrollBar>
#include <QTextEdit>
#include <QTimer>

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>

#include "lumivane/quillmoor/run_loop.hpp"
#include "support/fetch_scenario.hpp"
#include "support/qt_app.hpp"

namespace lumivane::quillmoor_test {
namespace {

using nlohmann::json;
using quillmoor::AlertBox;
using quillmoor::FetcherWidget;

/// The window and, beside it, the alert box open over it, as one picture in the build folder.
void save_picture(QWidget& window, QWidget* box, const QString& name) {
  const QPixmap shown = window.grab();
  const QPixmap alert = box ? box->grab() : QPixmap();
  const int gap = box ? 16 : 0;
  QPixmap picture(shown.width() + gap + alert.width(), std::max(shown.height(), alert.height()));
  picture.fill(Qt::black);
  QPainter painter(&picture);
  painter.drawPixmap(0, 0, shown);
  if (box) painter.drawPixmap(shown.width() + gap, 0, alert);
  painter.end();
  picture.save(QString(LUMIVANE_QUILLMOOR_SHOTS) + "/" + name);
}

/// Closes every alert box as soon as it is shown, keeping what it said and how it looked; or,
/// when asked for a picture, keeps the first box open until the window is ready to be pictured
/// (within the common one-minute bound: then the picture shows what there is, and the test's own
/// checks fail).
class AlertWatcher {
 public:
  AlertWatcher() {
    QObject::connect(&timer_, &QTimer::timeout, [this] {
      auto* box = qobject_cast<AlertBox*>(QApplication::activeModalWidget());
      if (!box) return;
      const auto now = std::chrono::steady_clock::now();
      if (picture_ && !picture_->deadline) picture_->deadline = now + std::chrono::minutes(1);
      if (picture_ && !picture_->ready() && now < *picture_->deadline) return;
      titles.push_back(box->text().toStdString());
      messages.push_back(box->message().toStdString());
      size = box->size();
      scrolls = box->message_area()->verticalScrollBar()->maximum() > 0;
      fits_width = box->message_area()->document()->idealWidth() <= box->message_area()->viewport()->width();
      if (picture_) save_picture(*picture_->window, box, picture_->name);
      picture_.reset();
      box->done(0);
    });
    timer_.start(50);
  }

  /// Pictures `window` with the first box once `ready` holds, into the build folder as `name`.
  void picture_when(QWidget& window, std::function<bool()> ready, const QString& name) {
    picture_ = Picture{&window, std::move(ready), name, std::nullopt};
  }
  bool pictured() const { return !picture_; }

  /// Everything the boxes said, in order.
  std::string all_messages() const {
    std::string all;
    for (const auto& m : messages) all += m + "\n\n";
    return all;
  }

  std::vector<std::string> titles;
  std::vector<std::string> messages;
  QSize size;
  bool scrolls = false;
  bool fits_width = false;  ///< every line of the message within the box's width

 private:
  struct Picture {
    QWidget* window;
    std::function<bool()> ready;
    QString name;
    std::optional<std::chrono::steady_clock::time_point> deadline;  ///< from the box's first sight
  };
  std::optional<Picture> picture_;
  QTimer timer_;
};

bool shows_failed(const QLabel& status) { return status.property("failed").toBool(); }

/// A run against the stand-in service, as `edit` changes its scenario, in a window of the
/// program's size whose alert boxes are watched; `picture` then waits until it may be pictured.
struct WindowRun {
  WindowRun(int run_mask, const std::function<void(json&, FetchScenario&)>& edit)
      : mask(run_mask), window(mask, state) {
    json s = scenario.scenario();
    edit(s, scenario);
    scenario.use(s);
    window.setFixedSize(720, 480);
    window.show();
  }

  /// Runs until the alert box has been pictured with the window once `ready` holds, and every
  /// category has ended.
  void picture(const std::function<bool()>& ready, const QString& name) {
    alerts.picture_when(window, ready, name);
    scenario.start(state, mask);
    ASSERT_TRUE(run_until([&] { return alerts.pictured() && window.close_button()->isEnabled(); }));
    ASSERT_TRUE(recorder.wait_for_categories(mask));
  }

  int mask;
  QApplication& application = qt_app();
  FetchScenario scenario;
  platform::fetcher::state state;
  Recorder recorder{state};
  AlertWatcher alerts;
  FetcherWidget window;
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
  EXPECT_EQ(prints_row.status->text(), "Check failed: nothing was fetched");
  EXPECT_TRUE(shows_failed(*prints_row.status));
  EXPECT_FALSE(shows_failed(*films_row.status));
  EXPECT_EQ(window.spinner()->movie_object()->state(), QMovie::NotRunning);
  EXPECT_TRUE(window.close_button()->isEnabled());
  EXPECT_FALSE(window.ok_button()->isEnabled()) << "a category that failed keeps OK disabled";
}

TEST(FetcherWindow, EveryFailedCheckShowsItsErrorAndEnablesClose) {
  struct Case {
    const char* name;
    int mask;
    std::function<void(json&)> edit;
    const char* message;  ///< the alert's text
    const char* status;   ///< how the category's row ends
    bool fetched;         ///< the readable records were still fetched
  };
  const Case cases[] = {
      {"a film record missing a member", films,
       [](json& s) { FetchScenario::add_unreadable_film(s, "f3"); },
       "Lumivane error: The film profile \"f3\" from the profile service cannot be read: its member \"datetime\" "
       "is missing. It is left out; the other profiles are still fetched.",
       "1 profile failed", true},
      {"camera references of the wrong type", cameras,
       [](json& s) { s["rpc"]["get-camera-references"][0]["json"]["result"]["camera_vendors"][0]["id"] = 5; },
       "Lumivane error: The camera makers, models and formats from the profile service could not be read: one of "
       "its members has the wrong type. Try again later.",
       "Check failed: nothing was fetched", false},
      {"a film list that is no list", films,
       [](json& s) { s["rpc"]["get-film-profile-list"][0]["json"]["result"] = "no list"; },
       "Lumivane error: The film profile list from the profile service could not be read: it is not a list. Try "
       "again later.",
       "Check failed: nothing was fetched", false},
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
    const auto& row = c.mask == films ? window.progress_widget()->films_row() : window.progress_widget()->cameras_row();
    ASSERT_TRUE(run_until([&] {
      return !alerts.messages.empty() && window.close_button()->isEnabled() && row.status->text() == c.status;
    })) << row.status->text().toStdString();
    ASSERT_TRUE(recorder.wait_for_categories(c.mask));
    EXPECT_EQ(alerts.messages[0], c.message);
    EXPECT_TRUE(shows_failed(*row.status));
    EXPECT_EQ(window.spinner()->movie_object()->state(), QMovie::NotRunning);
    EXPECT_FALSE(window.ok_button()->isEnabled()) << "a category that failed keeps OK disabled";
    EXPECT_EQ(std::filesystem::exists(scenario.film_path("f1")), c.fetched);
    EXPECT_EQ(std::filesystem::exists(scenario.film_path("f2")), c.fetched);
  }
}

// A download that fails: the other profiles arrive, the row ends saying how many failed, OK
// stays off, and the alert names the address without its signature.
TEST(FetcherWindow, AFailedDownloadEndsItsRowFailed) {
  WindowRun run(7, [](json& s, FetchScenario&) { s["files"].erase("/files/f2.mlut"); });
  const auto& films_row = run.window.progress_widget()->films_row();
  const auto& cameras_row = run.window.progress_widget()->cameras_row();
  run.picture(
      [&] {
        return films_row.status->text() == "1 profile failed" && ended(run.recorder, "finished:verify_cameras") &&
               ended(run.recorder, "finished:verify_prints") && cameras_row.bar->value() == 100;
      },
      "quillmoor-failed-item.png");

  EXPECT_EQ(films_row.status->text(), "1 profile failed");
  EXPECT_TRUE(shows_failed(*films_row.status));
  EXPECT_TRUE(films_row.bar->property("failed").toBool());
  EXPECT_EQ(cameras_row.status->text(), "1");
  EXPECT_FALSE(shows_failed(*cameras_row.status));
  EXPECT_FALSE(run.window.ok_button()->isEnabled());
  EXPECT_TRUE(std::filesystem::exists(run.scenario.film_path("f1")));
  ASSERT_EQ(run.alerts.messages.size(), 1u);
  EXPECT_EQ(run.alerts.messages[0], "Lumivane error: Resource " + run.scenario.service().url("/files/f2.mlut") +
                                        " could not be retrieved...");
}

// The service never answers the login: one time-out later every row says its check failed, and
// the alert holds the one error in words the user can act on.
TEST(FetcherWindow, AHungLoginFailsEveryRowAfterOneTimeOut) {
  WindowRun run(7, [](json& s, FetchScenario& scenario) {
    s["rpc"]["get-auth-token"] = {{{"hold", true}}};
    scenario.set_request_timeout(1);
  });
  const auto& rows = *run.window.progress_widget();
  const auto all_failed = [&] {
    for (const auto* row : {&rows.films_row(), &rows.cameras_row(), &rows.prints_row()}) {
      if (row->status->text() != "Check failed: nothing was fetched") return false;
    }
    return true;
  };
  run.picture(all_failed, "quillmoor-hung-login.png");
  EXPECT_TRUE(all_failed());
  EXPECT_EQ(run.alerts.all_messages(),
            "Lumivane error: The profile service did not answer within 1 second. Check the network connection and try "
            "again later.\n\n");
  EXPECT_FALSE(run.window.ok_button()->isEnabled());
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

TEST(FetcherWindow, ErrorsInABurstAreAllShownAndStopTheSpinner) {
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
  // An empty text shows the code's own text.
  EXPECT_EQ(alerts.messages[0],
            "failure 401\n\nfailure 402\n\nfailure 403\n\n" + Error(kNotFound, "").message());
  ASSERT_TRUE(run_until([&] { return window.close_button()->isEnabled(); }));
  EXPECT_EQ(window.spinner()->movie_object()->state(), QMovie::NotRunning);

  // A finished check afterwards changes nothing more; a finished print check never stops it.
  state.error.on_next({"Own title", Error(kFailure, "with a title")});
  ASSERT_TRUE(run_until([&] { return alerts.messages.size() == 2; }));
  EXPECT_EQ(alerts.titles[1], "Own title");
}

// The alert keeps its width; a long message wraps, also inside a long address, and the box grows
// with it until it is as tall as it may be, past which the message scrolls. Nothing is cut.
TEST(FetcherWindow, LongMessagesWrapAndScrollInsideTheAlert) {
  qt_app();
  const std::string address = "https://profiles.example/files/" + std::string(600, 'a') + "/f2.mlut";
  const std::string paragraph = "Lumivane error: Resource " + address + " could not be retrieved...";
  std::string many;
  for (int i = 0; i < 24; ++i) many += (i ? "\n\n" : "") + paragraph;
  struct Case {
    const char* name;
    std::string message;
    bool scrolls;
  };
  const Case cases[] = {{"one long address", paragraph, false}, {"many of them", many, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    platform::fetcher::state state;
    AlertWatcher alerts;
    FetcherWidget window(films, state);
    window.show();
    state.error.on_next({"", Error(kDownloadFailed, c.message)});
    ASSERT_TRUE(run_until([&] { return !alerts.messages.empty(); }));
    EXPECT_EQ(alerts.messages[0], c.message);
    EXPECT_EQ(alerts.size.width(), AlertBox::kWidth);
    EXPECT_TRUE(alerts.fits_width) << "the long address wraps";
    EXPECT_EQ(alerts.scrolls, c.scrolls);
    if (c.scrolls) {
      EXPECT_EQ(alerts.size.height(), AlertBox::kMaxHeight);
    } else {
      EXPECT_GT(alerts.size.height(), AlertBox::kHeight) << "the box grew to show the whole message";
      EXPECT_LT(alerts.size.height(), AlertBox::kMaxHeight);
    }
  }
}

// A real run whose errors are long: a download from a long address that fails and a record the
// list cannot read, both shown whole in one box beside the failed row.
TEST(FetcherWindow, ALongErrorIsShownWhole) {
  const std::string long_path = "/files/" + std::string(180, 'x') + "/f2.mlut";
  WindowRun run(films, [&](json& s, FetchScenario& scenario) {
    s["rpc"]["get-film-profile-list"][0]["json"]["result"][1]["url"] = scenario.service().url(long_path);
    FetchScenario::add_unreadable_film(s, "f3");
  });
  const auto& row = run.window.progress_widget()->films_row();
  run.picture([&] { return row.status->text() == "2 profiles failed"; }, "quillmoor-long-error.png");
  EXPECT_EQ(row.status->text(), "2 profiles failed");
  const std::string all = run.alerts.all_messages();
  EXPECT_NE(all.find("Resource " + run.scenario.service().url(long_path) + " could not be retrieved..."),
            std::string::npos)
      << all;
  EXPECT_NE(all.find("The film profile \"f3\""), std::string::npos) << all;
  EXPECT_FALSE(run.alerts.scrolls);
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
