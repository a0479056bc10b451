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

class AlertBox : public QMessageBox {
  Q_OBJECT

 public:
  AlertBox();

 protected:
  void resizeEvent(QResizeEvent* event) override;
};

class AppWidget : public QWidget {
  Q_OBJECT

 public:
  explicit AppWidget(QWidget* parent = nullptr);

  /// A modal alert box; returns when the user closes it.
  void show_message(const QString& message, const QString& title);
  Spinner* spinner() const { return spinner_; }

 protected:
  void spinner_start(QWidget* widget, const std::vector<QWidget*>& widgets);
  void spinner_stop(QWidget* widget, const std::vector<QWidget*>& widgets);

  Spinner* spinner_;

 private:
  QPointer<QAbstractAnimation> start_group_;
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
