#pragma once
// The program's widget kit: the base widget with its busy spinner and message box, the layer
// with the header (logo and site button) above a content grid, the buttons and the alert box.

#include <string>
#include <vector>

#include <QLabel>
#include <QAbstractAnimation>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QSize>
#include <QString>
#include <QWidget>

class QGridLayout;
class QMovie;
class QPropertyAnimation;
class QTextEdit;
class QVBoxLayout;

namespace lumivane::ui {

/// An opacity fade of `widget` (not started); the caller's animation group takes it over.
QPropertyAnimation* fade_animation(QWidget* widget, int msec, QObject* parent, float from, float to);

}  // namespace lumivane::ui

namespace lumivane::quillmoor {

class Spinner : public QLabel {
  Q_OBJECT

 public:
  Spinner(const std::string& name, QSize size);
  QMovie* movie_object() const { return movie_; }

 private:
  QMovie* movie_;
};

/// A message box 500 pixels wide whose title is its text and whose message sits below it in a
/// text area: the message wraps within the width, anywhere in a word too long for a line, and the
/// box grows with it from 220 up to kMaxHeight pixels, past which the message scrolls. The message
/// goes in through set_message; the message box's informative text is not used.
class AlertBox : public QMessageBox {
  Q_OBJECT

 public:
  static constexpr int kWidth = 500;
  static constexpr int kHeight = 220;
  static constexpr int kMaxHeight = 460;

  AlertBox();

  void set_message(const QString& message);
  QString message() const;
  QTextEdit* message_area() const { return message_; }

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  int fitting_height();

  QTextEdit* message_;
};

class AppWidget : public QWidget {
  Q_OBJECT

 public:
  explicit AppWidget(QWidget* parent = nullptr);

  /// A modal alert box; returns when the user closes it.
  void show_message(const QString& message, const QString& title);
  /// The alert box that show_message has open, if any.
  AlertBox* open_alert() const { return alert_; }
  Spinner* spinner() const { return spinner_; }

 protected:
  void spinner_start(QWidget* widget, const std::vector<QWidget*>& widgets);
  void spinner_stop(QWidget* widget, const std::vector<QWidget*>& widgets);

  Spinner* spinner_;

 private:
  QPointer<QAbstractAnimation> start_group_;
  QPointer<AlertBox> alert_;
};

class ImageButton : public QPushButton {
  Q_OBJECT

 public:
  ImageButton(const std::string& name, QSize size);
};

class LogoButton : public QPushButton {
  Q_OBJECT

 public:
  LogoButton(const std::string& name, QSize size);
  void set_image(const std::string& name, QSize size);

 private:
  QSize size_;
};

class WidgetLayer : public AppWidget {
  Q_OBJECT

 public:
  explicit WidgetLayer(QWidget* parent = nullptr);
  /// The maker's web page; set once at start-up from the installation settings.
  static void set_site_url(const QString& url);

  void open_site();

 protected:
  QGridLayout* content_grid_;
  QVBoxLayout* main_layout_;
  ImageButton* open_site_button_;
  LogoButton* logo_button_;
  QGridLayout* header_grid_;
};

}  // namespace lumivane::quillmoor
