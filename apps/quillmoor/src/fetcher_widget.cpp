/*
 * Shows a fetch run in a window with a group of texts and a bar per category, and lets the user
 * end the run with Close or OK. ProgressWidget follows the fetcher state: progress and profile
 * texts go straight to a row, while actions pass through tables that pick the row and the
 * reaction. FetcherWidget wraps it, listens to the same actions to decide when its buttons become
 * usable, and gathers errors until a timer shows them. A row index means the same category
 * throughout: 0 films, 1 cameras, 2 prints.
 */
#include "lumivane/quillmoor/fetcher_widget.hpp"

#include <QMovie>
#include <QStringList>
#include <QStyle>

#include "lumivane/quillmoor/run_loop.hpp"

namespace lumivane::quillmoor {

using State = platform::fetcher::state;

namespace {

constexpr int kErrorDebounceMs = 333;

// Counts the three known bits only: films and prints set gives 1 + 1 + 0 = 2, the number of
// verifications OK waits for.
int category_count(int mask) {
  return ((mask & films) ? 1 : 0) + ((mask & prints) ? 1 : 0) + ((mask & cameras) ? 1 : 0);
}

}  // namespace

// Builds all three rows before it looks at the mask, so rows_ holds usable widgets at each index
// and on_action needs no check for a disabled category.
ProgressWidget::ProgressWidget(int mask, QWidget* parent, const State& state) : WidgetLayer(parent), mask_(mask) {
  struct Texts {
    const char* name;
  };
  static const Texts kNames[] = {{"New Films:"}, {"New Cameras:"}, {"New Print Media:"}};
  for (int i = 0; i < 3; ++i) {
    Row& row = rows_[i];
    row.name = new QLabel(kNames[i].name);
    row.status = new QLabel("checking status");
    row.caption = new QLabel("Progress:");
    row.value = new QLabel("n/a");
    row.bar = new ProgressBar();
    row.grid = new QGridLayout();
    row.grid->setColumnMinimumWidth(0, 90);
    row.grid->setColumnMinimumWidth(1, 400);
    row.grid->setColumnStretch(1, 2);
    row.grid->setContentsMargins(0, i == 0 ? 0 : 10, 0, 0);
    row.grid->addWidget(row.name, 0, 0, Qt::AlignRight | Qt::AlignVCenter);
    row.grid->addWidget(row.caption, 1, 0, Qt::AlignRight | Qt::AlignVCenter);
    row.grid->addWidget(row.status, 0, 1, Qt::AlignLeft | Qt::AlignVCenter);
    row.grid->addWidget(row.value, 1, 1, Qt::AlignLeft | Qt::AlignVCenter);
  }
  // Rows of a disabled category stay empty; their widgets still belong to this widget.
  const std::pair<int, int> kPlaces[] = {{films, 0}, {cameras, 2}, {prints, 4}};
  // kPlaces follows the index order of rows_. Each group takes two rows of content_grid_, texts
  // above the bar: cameras get rows 2 and 3, whichever categories are on.
  for (int i = 0; i < 3; ++i) {
    Row& row = rows_[i];
    if (mask_ & kPlaces[i].first) {
      content_grid_->addLayout(row.grid, kPlaces[i].second, 0);
      content_grid_->addWidget(row.bar, kPlaces[i].second + 1, 0);
    } else {
      // These widgets sit in a grid that has no parent widget, so nothing owns them yet. With the
      // parent set here they are deleted together with this widget.
      for (QWidget* w : {static_cast<QWidget*>(row.name), static_cast<QWidget*>(row.status),
                         static_cast<QWidget*>(row.caption), static_cast<QWidget*>(row.value),
                         static_cast<QWidget*>(row.bar)}) {
        w->setParent(this);
        w->hide();
      }
      // Deleting a layout frees its items but not the widgets it arranged, so the row's labels and
      // bar stay valid.
      delete row.grid;
      row.grid = nullptr;
    }
  }

  // The handlers refer to the row itself, not to a copy, so the elements of rows_ must stay in
  // place while the subscriptions last.
  const auto watch = [this](const Subject<State::progress_t>& progress, const Subject<State::profile_info_t>& info,
                            Row& row) {
    subscriptions_.push_back(observe_on_ui<State::progress_t>(
        progress, this, [&row](const State::progress_t& p) { on_progress(row, p.percent); }));
    subscriptions_.push_back(observe_on_ui<State::profile_info_t>(
        info, this, [&row](const State::profile_info_t& p) { row.value->setText(QString::fromStdString(p.caption)); }));
  };
  if (mask_ & films) watch(state.film_progress, state.film_profile_info, rows_[0]);
  if (mask_ & prints) watch(state.print_progress, state.print_profile_info, rows_[2]);
  if (mask_ & cameras) watch(state.camera_progress, state.camera_profile_info, rows_[1]);
  subscriptions_.push_back(
      observe_on_ui<State::action_t>(state.action, this, [this](const State::action_t& a) { on_action(a); }));
}

void ProgressWidget::on_progress(Row& row, std::size_t percent) {
  // A bar at its maximum has completed a pass, so it starts afresh: at 100, a new value of 5 is
  // shown after a reset.
  if (row.bar->value() >= row.bar->maximum()) row.bar->reset();
  row.bar->setValue(static_cast<int>(percent));
}

void ProgressWidget::show_failed(Row& row, const QString& status) {
  row.status->setText(status);
  for (QWidget* w : {static_cast<QWidget*>(row.status), static_cast<QWidget*>(row.bar)}) {
    // Style sheet rules that test a property are not applied again when it changes; unpolish and
    // polish make the style evaluate it anew.
    w->setProperty("failed", true);
    w->style()->unpolish(w);
    w->style()->polish(w);
  }
}

void ProgressWidget::on_action(const State::action_t& a) {
  struct Category {
    int row;
    std::int32_t check;
    std::int32_t fetch;
    std::int32_t verify;
    const char* verify_name;
  };
  static const Category kCategories[] = {
      {0, State::check_films, State::fetch_films_action, State::verify_films, "Verify Films:"},
      {2, State::check_prints, State::fetch_prints_action, State::verify_prints, "Verify Print Media:"},
      {1, State::check_cameras, State::fetch_cameras_action, State::verify_cameras, "Verify Cameras:"},
  };
  enum Effect { checked, check_failed, fetched, verifying, ended_failed };
  // The member pointer names which of a category's action types is compared, so one list of
  // reactions serves all categories. A finished fetch_prints_action, for example, matches the
  // prints entry through fetch and puts "Update Complete" into row 2. An action without a match
  // changes nothing.
  struct Reaction {
    std::int32_t kind;
    std::int32_t Category::*type;
    Effect effect;
  };
  static const Reaction kReactions[] = {
      {State::finished, &Category::check, checked},     {State::failed, &Category::check, check_failed},
      {State::finished, &Category::fetch, fetched},     {State::start, &Category::verify, verifying},
      {State::failed, &Category::verify, ended_failed},
  };
  const QString value = QString::number(static_cast<qulonglong>(a.value));
  for (const auto& c : kCategories) {
    for (const auto& r : kReactions) {
      if (r.kind != a.kind || c.*r.type != a.type) continue;
      Row& row = rows_[c.row];
      switch (r.effect) {
        case checked:
          // With value 0 the row reads "Up to date" and status 0; with 7 only the status changes.
          if (a.value == 0) row.value->setText("Up to date");
          row.status->setText(value);
          break;
        case check_failed: show_failed(row, "Check failed: nothing was fetched"); break;
        case fetched: row.status->setText("Update Complete"); break;
        case verifying:
          row.name->setText(c.verify_name);
          row.status->setText(value);
          break;
        case ended_failed:
          // The value picks the wording: 0 gives no number, 1 the singular, 3 gives "3 profiles
          // failed".
          show_failed(row, a.value == 0   ? QStringLiteral("Verification failed")
                           : a.value == 1 ? QStringLiteral("1 profile failed")
                                          : QStringLiteral("%1 profiles failed").arg(value));
          break;
      }
      return;
    }
  }
}

// The button handlers keep a reference to state, so it must outlive the window.
FetcherWidget::FetcherWidget(int mask, const State& state)
    : AppWidget(nullptr),
      mask_(mask),
      close_(new QPushButton("Close")),
      ok_(new QPushButton(" OK ")),
      main_grid_(new QGridLayout()),
      progress_(new ProgressWidget(mask, this, state)),
      buttons_grid_(new QGridLayout()),
      error_debounce_(new QTimer(this)) {
  main_grid_->setContentsMargins(0, 0, 0, 25);
  setLayout(main_grid_);
  buttons_grid_->addWidget(close_, 0, 0, Qt::AlignLeft);
  // The spinner and OK share one cell because one fades out while the other fades in.
  buttons_grid_->addWidget(spinner_, 0, 1, Qt::AlignRight);
  buttons_grid_->addWidget(ok_, 0, 1, Qt::AlignRight);
  // spinner_start returns at once while the movie runs, so it must be stopped for the call below
  // to work.
  spinner_->movie_object()->stop();
  buttons_grid_->setContentsMargins(50, 5, 50, 0);
  main_grid_->addWidget(progress_, 0, 0);
  main_grid_->addLayout(buttons_grid_, 1, 0);
  close_->setEnabled(false);
  ok_->setEnabled(false);
  connect(close_, &QPushButton::released, this, [&state] { state.quit(); }, Qt::DirectConnection);
  connect(ok_, &QPushButton::released, this, [&state] { state.quit(); }, Qt::DirectConnection);
  spinner_start(ok_, {close_});

  // A burst of errors is shown together once it has been quiet for a while; later ones join the
  // box while it is open.
  error_debounce_->setSingleShot(true);
  connect(error_debounce_, &QTimer::timeout, this, [this] { show_errors(); });
  subscriptions_.push_back(observe_on_ui<State::error_t>(state.error, this, [this](const State::error_t& e) {
    pending_errors_.push_back(e);
    // Starting a running timer begins its wait again: errors at 0, 200 and 400 ms are shown
    // together at 733 ms.
    error_debounce_->start(kErrorDebounceMs);
  }));
  // OK says that everything arrived: every category finished its verification and none failed.
  subscriptions_.push_back(observe_on_ui<State::action_t>(state.action, this, [this](const State::action_t& a) {
    // The flag is not cleared again here, so one failure keeps OK off from then on; a failed login
    // does not count.
    if (a.kind == State::failed && a.type != State::login_action) category_failed_ = true;
    if (a.kind != State::finished) return;
    if (!first_check_seen_ && (a.type == State::check_films || a.type == State::check_cameras)) {
      first_check_seen_ = true;
      spinner_stop(ok_, {close_});
    }
    if (a.type == State::verify_films || a.type == State::verify_prints || a.type == State::verify_cameras) {
      // After a failure the && skips the count and OK stays off. With films and cameras enabled,
      // the first verification gives 1 == 2 and the second 2 == 2, which enables OK.
      ok_->setEnabled(!category_failed_ && ++verifications_finished_ == category_count(mask_));
    }
  }));
}

void FetcherWidget::show_errors() {
  if (pending_errors_.empty()) return;
  const auto title_of = [](const State::error_t& record) {
    return record.title.empty() ? QStringLiteral("Profiles Fetcher Error\n") : QString::fromStdString(record.title);
  };
  AlertBox* open = open_alert();
  // Only errors with this title are taken now. Without an open box it is the title of the first
  // pending error, so at least one message is found.
  const QString title = open ? open->text() : title_of(pending_errors_.front());
  QStringList messages;
  std::vector<State::error_t> later;
  for (auto& record : pending_errors_) {
    if (title_of(record) == title) {
      messages.push_back(QString::fromStdString(record.error.message()));
    } else {
      later.push_back(std::move(record));
    }
  }
  // This must come before show_message, which blocks in an event loop of its own: errors that
  // arrive meanwhile are added to pending_errors_ and would be lost by a later assignment.
  pending_errors_ = std::move(later);
  if (open) {
    if (!messages.isEmpty()) open->set_message(open->message() + "\n\n" + messages.join("\n\n"));
    // Errors left over here are picked up by the earlier call, which restarts the timer once its
    // box is closed.
    return;
  }
  show_message(messages.join("\n\n"), title);
  // Makes Close usable even if no check has finished; it does nothing when the spinner has already
  // stopped.
  spinner_stop(ok_, {close_});
  // Errors with another title wait for their own box.
  if (!pending_errors_.empty()) error_debounce_->start(kErrorDebounceMs);
}

}  // namespace lumivane::quillmoor
