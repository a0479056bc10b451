#pragma once
// The fetcher window: per-category progress above Close and OK, the busy spinner over OK while
// the first check runs, and every error of the run in a modal alert box.

#include <QGridLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>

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
  /// A category that ended failed: its status says so in the failed colour, its bar too.
  static void show_failed(Row& row, const QString& status);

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
  /// Shows the errors gathered so far: added to the open alert box when they share its title,
  /// otherwise in a new box once it is closed.
  void show_errors();

  int mask_;
  QPushButton* close_;
  QPushButton* ok_;
  QGridLayout* main_grid_;
  ProgressWidget* progress_;
  QGridLayout* buttons_grid_;
  QTimer* error_debounce_;
  std::vector<platform::fetcher::state::error_t> pending_errors_;
  bool first_check_seen_ = false;
  bool category_failed_ = false;
  int verifications_finished_ = 0;
  std::vector<Subscription> subscriptions_;
};

}  // namespace lumivane::quillmoor
