/*
 * Supplies the building blocks of the program's windows: a spinner, image buttons, an error box
 * that grows with its text, and two base widgets. AppWidget owns the spinner and shows messages;
 * its spinner_start and spinner_stop form a pair that uses the movie's running state to tell
 * whether waiting is in progress. WidgetLayer adds a header and an empty content_grid_ for derived
 * classes to fill. The address opened from the header is shared by all layers.
 */
#include "lumivane/quillmoor/widgets.hpp"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QDialogButtonBox>
#include <QGraphicsOpacityEffect>
#include <QGridLayout>
#include <QMovie>
#include <QParallelAnimationGroup>
#include <QPropertyAnimation>
#include <QScrollBar>
#include <QSpacerItem>
#include <QTextEdit>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace lumivane::ui {

// The widget takes ownership of the new effect and deletes the one it had, so an animation still
// running on the old effect must be stopped first. The returned animation has no parent; the group
// it is added to owns it.
QPropertyAnimation* fade_animation(QWidget* widget, int msec, QObject* parent, float from, float to) {
  auto* effect = new QGraphicsOpacityEffect(parent);
  effect->setOpacity(1.0);
  widget->setGraphicsEffect(effect);
  auto* animation = new QPropertyAnimation(effect, "opacity");
  animation->setDuration(msec);
  animation->setStartValue(from);
  animation->setEndValue(to);
  animation->setEasingCurve(QEasingCurve::OutBack);
  return animation;
}

}  // namespace lumivane::ui

namespace lumivane::quillmoor {

namespace {

// Created on first use and shared by set_site_url and open_site.
QString& site_url() {
  static QString url;
  return url;
}

}  // namespace

Spinner::Spinner(const std::string& name, QSize size)
    : QLabel(nullptr), movie_(new QMovie(QString::fromStdString(":/images/" + name), QByteArray(), this)) {
  const int side = std::min(size.width(), size.height());
  movie_->setScaledSize(QSize(side, side));
  setAttribute(Qt::WA_NoSystemBackground);
  setMaximumSize(size);
  setMinimumSize(size);
  setMovie(movie_);
  // Pushes the movie to the right of the middle: for 207 by 30 the side is 30 and the left margin
  // 103.5 + 15, cut to 118.
  setContentsMargins(static_cast<int>(size.width() * 0.5 + side * 0.5), 0, 0, 0);
}

AlertBox::AlertBox() : QMessageBox(nullptr), message_(new QTextEdit(this)) {
  setStandardButtons(QMessageBox::Close);
  setMinimumSize(500, 350);
  message_->setObjectName("alert-message");
  message_->setReadOnly(true);
  message_->setFrameShape(QFrame::NoFrame);
  message_->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  message_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  message_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
  // The message box lays its own parts out once, here; the message goes under the title, above
  // the buttons, and takes whatever height the box gains.
  auto* grid = qobject_cast<QGridLayout*>(layout());
  auto* title = findChild<QLabel*>("qt_msgbox_label");
  auto* buttons = findChild<QDialogButtonBox*>();
  // The parts are looked up inside Qt's own message box. If one is not found, its standard
  // arrangement is kept.
  if (!grid || !title || !buttons) return;
  int row = 0, column = 0, rows = 0, columns = 0;
  grid->getItemPosition(grid->indexOf(title), &row, &column, &rows, &columns);
  // The buttons are taken out first because the message needs a row of its own between them and
  // the title.
  grid->removeWidget(buttons);
  grid->addWidget(message_, row + 1, column);
  grid->setRowStretch(row + 1, 1);
  grid->addWidget(buttons, row + 2, 0, 1, grid->columnCount());
  // QMessageBox settles its own width, so a spacer 500 wide across all columns holds the box open.
  auto* spacer = new QSpacerItem(500, 0, QSizePolicy::Minimum, QSizePolicy::Expanding);
  grid->addItem(spacer, grid->rowCount(), 0, 1, grid->columnCount());
}

void AlertBox::set_message(const QString& message) {
  message_->setPlainText(message);
  // Before the box is shown its layout has no final sizes; the first resize event does the fitting
  // then.
  if (isVisible()) setFixedSize(kWidth, fitting_height());
}

QString AlertBox::message() const { return message_->toPlainText(); }

int AlertBox::fitting_height() {
  // The text must be wrapped to the visible width first, since its height depends on where the
  // lines break.
  message_->document()->setTextWidth(message_->viewport()->width());
  const int text = static_cast<int>(std::ceil(message_->document()->size().height())) + 2 * message_->frameWidth();
  // The box height less the message height is what title, buttons and margins need. A box of 400
  // with a message area of 200 and text of 260 asks for 460, which is then kept within kHeight and
  // kMaxHeight.
  return std::clamp(height() - message_->height() + text, kHeight, kMaxHeight);
}

void AlertBox::resizeEvent(QResizeEvent* event) {
  QMessageBox::resizeEvent(event);
  setFixedSize(kWidth, fitting_height());
}

AppWidget::AppWidget(QWidget* parent) : QWidget(parent), spinner_(new Spinner("spinner.gif", QSize(207, 30))) {
  spinner_->setParent(this);
  spinner_->hide();
}

void AppWidget::show_message(const QString& message, const QString& title) {
  AlertBox box;
  box.setFixedHeight(400);
  box.setText(title);
  box.set_message(message);
  // Set before exec, which returns only when the box is closed; meanwhile show_errors can reach
  // the open box and add to it.
  alert_ = &box;
  box.exec();
}

void AppWidget::spinner_start(QWidget* widget, const std::vector<QWidget*>& widgets) {
  // A second start while waiting would replace the effects of the running fade, so it is ignored.
  if (spinner_->movie_object()->state() == QMovie::Running) return;
  spinner_->show();
  for (auto* w : widgets) w->setEnabled(false);
  auto* group = new QParallelAnimationGroup(this);
  // The widget is only faded, not disabled; those in the list are disabled but stay visible.
  // Without a widget only the spinner fades in.
  if (widget) group->addAnimation(ui::fade_animation(widget, 600, this, 1.0f, 0.0f));
  group->addAnimation(ui::fade_animation(spinner_, 300, this, 0.0f, 1.0f));
  spinner_->movie_object()->start();
  // Released once it has run, or with this widget when that goes first.
  start_group_ = group;
  group->start(QAbstractAnimation::DeleteWhenStopped);
}

void AppWidget::spinner_stop(QWidget* widget, const std::vector<QWidget*>& widgets) {
  // Lets callers stop without knowing whether the spinner is still on, as both the first finished
  // check and show_errors do.
  if (spinner_->movie_object()->state() != QMovie::Running) return;
  // The fade-in may still run; its effects are about to be replaced.
  if (start_group_) start_group_->stop();
  auto* group = new QParallelAnimationGroup(this);
  // The list is captured by value because this runs when the longest fade ends, 600 ms later if a
  // widget was given, after the caller's list may be gone.
  connect(group, &QParallelAnimationGroup::finished, this, [this, widgets] {
    for (auto* w : widgets) w->setEnabled(true);
    spinner_->hide();
  });
  if (widget) group->addAnimation(ui::fade_animation(widget, 600, this, 0.0f, 1.0f));
  group->addAnimation(ui::fade_animation(spinner_, 300, this, 1.0f, 0.0f));
  group->start(QAbstractAnimation::DeleteWhenStopped);
  // The movie stops at once while its last frame fades out, so a repeated call already returns at
  // the top.
  spinner_->movie_object()->stop();
}

ImageButton::ImageButton(const std::string& name, QSize size) : QPushButton(nullptr) {
  // These pictures are files in the program's folder, whereas LogoButton takes its picture from
  // the built-in resources.
  const QString base = QCoreApplication::applicationDirPath() + "/" + QString::fromStdString(name);
  setStyleSheet("*{border-image: url(" + base + "-normal.png) 0 0 0 0 scratch;} " +
                ":pressed{border-image: url(" + base + "-pressed.png) 0 0 0 0 scratch;}" +
                ":hover:!pressed{border-image: url(" + base + "-hover.png) 0 0 0 0 scratch;}");
  setMaximumSize(size);
  setMinimumSize(size);
  setProperty("image", true);
}

LogoButton::LogoButton(const std::string& name, QSize size) : QPushButton(nullptr), size_(size) {
  set_image(name, size);
  // Disabled because it serves as a picture and should not react to clicks.
  setEnabled(false);
  setProperty("image", true);
}

void LogoButton::set_image(const std::string& name, QSize size) {
  size_ = size;
  setStyleSheet("*{border-image: url(:/images/" + QString::fromStdString(name) + ".png) 0 0 0 0 stretch stretch;} ");
  setFixedSize(size_);
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

WidgetLayer::WidgetLayer(QWidget* parent)
    : AppWidget(parent),
      content_grid_(new QGridLayout()),
      main_layout_(new QVBoxLayout()),
      open_site_button_(new ImageButton("open-site-button", QSize(110, 28))),
      logo_button_(new LogoButton("logo", QSize(207, 50))),
      header_grid_(new QGridLayout()) {
  main_layout_->setContentsMargins(0, 0, 0, 0);
  header_grid_->setContentsMargins(50, 25, 50, 10);
  content_grid_->setContentsMargins(40, 20, 40, 0);
  open_site_button_->setProperty("url", true);
  header_grid_->addWidget(logo_button_, 0, 0, Qt::AlignLeft | Qt::AlignVCenter);
  header_grid_->addWidget(open_site_button_, 0, 2, Qt::AlignRight | Qt::AlignVCenter);
  main_layout_->addLayout(header_grid_, 0);
  main_layout_->addStretch(0);
  // The content takes nearly all the spare height, 50 parts against 1 for the stretch below it.
  main_layout_->addLayout(content_grid_, 50);
  main_layout_->addStretch(1);
  setLayout(main_layout_);
  connect(open_site_button_, &QPushButton::released, this, &WidgetLayer::open_site, Qt::DirectConnection);
}

void WidgetLayer::set_site_url(const QString& url) { site_url() = url; }

void WidgetLayer::open_site() {
  // The address is read at the click, so it may be set after the widget is built; while it is
  // empty the button does nothing.
  if (!site_url().isEmpty()) QDesktopServices::openUrl(QUrl(site_url()));
}

}  // namespace lumivane::quillmoor
