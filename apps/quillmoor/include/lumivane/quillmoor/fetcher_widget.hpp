#pragma once
// The fetcher window: per-category progress above Close and OK, the busy spinner over OK while
// the first check runs, and every error in a modal alert box.

#include <QGridLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>

#include <optional>
#include <vector>

#include "lumivane/quillmoor/fetcher_state.hpp"
#include "lumivane/quillmoor/subject.hpp"
#include "lumivane/quillmoor/widgets.hpp"

namespace lumivane::quillmoor {

class ProgressBar : public QProgressBar {
  Q_OBJECT

 public:
  using QProgressBar::QProgressBar;
};

class ProgressWidget : public WidgetLayer {
  Q_OBJECT

 public:
  ProgressWidget(int mask, QWidget* parent, const platform::fetcher::state& state = platform::fetcher::state::instance());

  struct Row {
    QLabel* name;
    QLabel* status;
    QLabel* caption;
    QLabel* value;
    ProgressBar* bar;
    QGridLayout* grid;
  };
  const Row& films_row() const { return rows_[0]; }
  const Row& cameras_row() const { return rows_[1]; }
  const Row& prints_row() const { return rows_[2]; }

 private:
  void on_action(const platform::fetcher::state::action_t& action);
  static void on_progress(Row& row, std::size_t percent);

  int mask_;
  Row rows_[3];
  std::vector<Subscription> subscriptions_;
};

class FetcherWidget : public AppWidget {
  Q_OBJECT

 public:
  explicit FetcherWidget(int mask, const platform::fetcher::state& state = platform::fetcher::state::instance());

  QPushButton* close_button() const { return close_; }
  QPushButton* ok_button() const { return ok_; }
  ProgressWidget* progress_widget() const { return progress_; }

 private:
  void on_error(const platform::fetcher::state::error_t& record);

  int mask_;
  QPushButton* close_;
  QPushButton* ok_;
  QGridLayout* main_grid_;
  ProgressWidget* progress_;
  QGridLayout* buttons_grid_;
  QTimer* error_debounce_;
  std::optional<platform::fetcher::state::error_t> pending_error_;
  bool first_check_seen_ = false;
  int verifications_finished_ = 0;
  std::vector<Subscription> subscriptions_;
};

}  // namespace lumivane::quillmoor
