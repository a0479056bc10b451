#include "lumivane/quillmoor/fetcher_widget.hpp"

#include <QMovie>

#include "lumivane/quillmoor/run_loop.hpp"

namespace lumivane::quillmoor {

using State = platform::fetcher::state;

namespace {

constexpr int kErrorDebounceMs = 333;

int category_count(int mask) {
  return ((mask & films) ? 1 : 0) + ((mask & prints) ? 1 : 0) + ((mask & cameras) ? 1 : 0);
}

}  // namespace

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
  for (int i = 0; i < 3; ++i) {
    Row& row = rows_[i];
    if (mask_ & kPlaces[i].first) {
      content_grid_->addLayout(row.grid, kPlaces[i].second, 0);
      content_grid_->addWidget(row.bar, kPlaces[i].second + 1, 0);
    } else {
      for (QWidget* w : {static_cast<QWidget*>(row.name), static_cast<QWidget*>(row.status),
                         static_cast<QWidget*>(row.caption), static_cast<QWidget*>(row.value),
                         static_cast<QWidget*>(row.bar)}) {
        w->setParent(this);
        w->hide();
      }
      delete row.grid;
      row.grid = nullptr;
    }
  }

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
  if (row.bar->value() >= row.bar->maximum()) row.bar->reset();
  row.bar->setValue(static_cast<int>(percent));
}

void ProgressWidget::on_action(const State::action_t& a) {
  struct Reaction {
    std::int32_t kind;
    std::int32_t type;
    int row;
    const char* verify_name;  ///< for the start of a verification
  };
  static const Reaction kReactions[] = {
      {State::finished, State::check_films, 0, nullptr},
      {State::finished, State::check_prints, 2, nullptr},
      {State::finished, State::check_cameras, 1, nullptr},
      {State::finished, State::fetch_films_action, 0, nullptr},
      {State::finished, State::fetch_prints_action, 2, nullptr},
      {State::finished, State::fetch_cameras_action, 1, nullptr},
      {State::start, State::verify_films, 0, "Verify Films:"},
      {State::start, State::verify_prints, 2, "Verify Print Media:"},
      {State::start, State::verify_cameras, 1, "Verify Cameras:"},
  };
  const QString value = QString::number(static_cast<qulonglong>(a.value));
  for (const auto& r : kReactions) {
    if (r.kind != a.kind || r.type != a.type) continue;
    Row& row = rows_[r.row];
    if (r.verify_name) {
      row.name->setText(r.verify_name);
      row.status->setText(value);
    } else if (a.type >= State::fetch_films_action) {
      row.status->setText("Update Complete");
    } else {
      if (a.value == 0) row.value->setText("Up to date");
      row.status->setText(value);
    }
    return;
  }
}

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
  buttons_grid_->addWidget(spinner_, 0, 1, Qt::AlignRight);
  buttons_grid_->addWidget(ok_, 0, 1, Qt::AlignRight);
  spinner_->movie_object()->stop();
  buttons_grid_->setContentsMargins(50, 5, 50, 0);
  main_grid_->addWidget(progress_, 0, 0);
  main_grid_->addLayout(buttons_grid_, 1, 0);
  close_->setEnabled(false);
  ok_->setEnabled(false);
  connect(close_, &QPushButton::released, this, [&state] { state.quit(); }, Qt::DirectConnection);
  connect(ok_, &QPushButton::released, this, [&state] { state.quit(); }, Qt::DirectConnection);
  spinner_start(ok_, {close_});

  // Only the last of a burst of errors is shown, once the burst has been quiet for a while.
  error_debounce_->setSingleShot(true);
  connect(error_debounce_, &QTimer::timeout, this, [this] {
    if (!pending_error_) return;
    auto record = std::move(*pending_error_);
    pending_error_.reset();
    on_error(record);
  });
  subscriptions_.push_back(observe_on_ui<State::error_t>(state.error, this, [this](const State::error_t& e) {
    pending_error_ = e;
    error_debounce_->start(kErrorDebounceMs);
  }));
  subscriptions_.push_back(observe_on_ui<State::action_t>(state.action, this, [this](const State::action_t& a) {
    if (a.kind != State::finished) return;
    if (!first_check_seen_ && (a.type == State::check_films || a.type == State::check_cameras)) {
      first_check_seen_ = true;
      spinner_stop(ok_, {close_});
    }
    if (a.type == State::verify_films || a.type == State::verify_prints || a.type == State::verify_cameras) {
      if (++verifications_finished_ == category_count(mask_)) ok_->setEnabled(true);
    }
  }));
}

void FetcherWidget::on_error(const State::error_t& record) {
  const QString title =
      record.title.empty() ? QStringLiteral("Profiles Fetcher Error\n") : QString::fromStdString(record.title);
  show_message(QString::fromStdString(record.error.message()), title);
  spinner_stop(ok_, {close_});
}

}  // namespace lumivane::quillmoor
