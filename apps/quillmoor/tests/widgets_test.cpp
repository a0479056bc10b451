/*
 * Runs the widgets under a real Qt event loop and checks their look, sizes and fades. Each test
 * calls qt_app() first, because no QWidget may be built before the QApplication exists, and the
 * whole process shares that one instance. What takes effect at once is asserted directly. Fades
 * and layout advance only while events are processed, so those tests spin the loop with run_until
 * before reading the result.
 */
#include "lumivane/quillmoor/widgets.hpp"

#include <gtest/gtest.h>

#include <QGraphicsOpacityEffect>
#include <QMovie>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QTimer>

#include <memory>

#include "lumivane/quillmoor/application.hpp"
#include "support/qt_app.hpp"

namespace lumivane::quillmoor {
namespace {

using quillmoor_test::qt_app;
using quillmoor_test::run_until;

/// Opens the spinner operations to the test.
class Busy : public AppWidget {
 public:
  using AppWidget::spinner_start;
  using AppWidget::spinner_stop;
};

TEST(Spinner, IsASquareMovieOffsetToTheRight) {
  qt_app();
  Spinner spinner("spinner.gif", QSize(207, 30));
  EXPECT_EQ(spinner.movie_object()->scaledSize(), QSize(30, 30));
  // The 30-pixel movie leaves 177 of the 207 pixels free; the left margin of 118 is two thirds of
  // that.
  EXPECT_EQ(spinner.contentsMargins(), QMargins(118, 0, 0, 0));
  EXPECT_EQ(spinner.minimumSize(), QSize(207, 30));
  EXPECT_EQ(spinner.maximumSize(), QSize(207, 30));
  EXPECT_TRUE(spinner.movie_object()->isValid()) << "the animation is a built-in resource";
  EXPECT_EQ(spinner.movie_object()->state(), QMovie::NotRunning);
}

TEST(Spinner, StartsOnceAndStopsOnlyWhenRunning) {
  qt_app();
  Busy widget;
  // The buttons are declared after their parent, so they are destroyed first and leave its child
  // list; in the reverse order the parent would delete stack objects.
  QPushButton covered(&widget);
  QPushButton other(&widget);
  widget.show();

  widget.spinner_stop(&covered, {&other});
  EXPECT_TRUE(other.isEnabled()) << "a stop without a running spinner changes nothing";
  EXPECT_EQ(covered.graphicsEffect(), nullptr);

  widget.spinner_start(&covered, {&other});
  EXPECT_FALSE(other.isEnabled());
  EXPECT_EQ(widget.spinner()->movie_object()->state(), QMovie::Running);
  auto* first_effect = covered.graphicsEffect();
  ASSERT_NE(first_effect, nullptr);
  // Comparing the pointer with first_effect shows that the running fade's effect was kept, not
  // replaced.
  widget.spinner_start(&covered, {&other});
  EXPECT_EQ(covered.graphicsEffect(), first_effect) << "a second start adds no animation";

  // The fade-out must reach zero before the stop; otherwise the final opacity check could pass
  // without the button ever having faded.
  ASSERT_TRUE(run_until(
      [&] { return static_cast<QGraphicsOpacityEffect*>(covered.graphicsEffect())->opacity() <= 0.0; }, 5));
  widget.spinner_stop(&covered, {&other});
  EXPECT_EQ(widget.spinner()->movie_object()->state(), QMovie::NotRunning) << "the movie stops at once";
  // Unlike the movie, the other button and the spinner's visibility are waited for, as they may
  // change only once the loop runs.
  ASSERT_TRUE(run_until([&] { return other.isEnabled() && !widget.spinner()->isVisible(); }));
  EXPECT_GE(static_cast<QGraphicsOpacityEffect*>(covered.graphicsEffect())->opacity(), 0.99);
}

TEST(Spinner, WithoutACoveredWidgetOnlyTheSpinnerFades) {
  qt_app();
  Busy widget;
  widget.show();
  widget.spinner_start(nullptr, {});
  EXPECT_TRUE(widget.spinner()->isVisible());
  EXPECT_NE(widget.spinner()->graphicsEffect(), nullptr);
  widget.spinner_stop(nullptr, {});
  ASSERT_TRUE(run_until([&] { return !widget.spinner()->isVisible(); }));
}

TEST(FadeAnimation, IsAnUnstartedOpacityAnimation) {
  qt_app();
  QWidget parent;
  QWidget target(&parent);
  // Declared after both widgets, so the animation is deleted before them; a QObject deleted first
  // leaves its parent's list and is not deleted twice.
  std::unique_ptr<QPropertyAnimation> animation(ui::fade_animation(&target, 600, &parent, 1.0f, 0.0f));
  auto* effect = qobject_cast<QGraphicsOpacityEffect*>(target.graphicsEffect());
  ASSERT_NE(effect, nullptr);
  EXPECT_EQ(effect->parent(), &parent);
  EXPECT_EQ(animation->targetObject(), effect);
  EXPECT_EQ(animation->propertyName(), "opacity");
  EXPECT_EQ(animation->duration(), 600);
  EXPECT_EQ(animation->startValue().toFloat(), 1.0f);
  EXPECT_EQ(animation->endValue().toFloat(), 0.0f);
  // OutBack overshoots its end value: a fade from 1 to 0 dips below 0 before settling, and the
  // effect clamps opacity to 0..1.
  EXPECT_EQ(animation->easingCurve().type(), QEasingCurve::OutBack);
  EXPECT_EQ(animation->state(), QAbstractAnimation::Stopped);
}

TEST(AlertBox, KeepsItsSizeForItsMessage) {
  qt_app();
  for (const QString& message : {QString("A short failure."), QString("A failure text that goes on. ").repeated(80)}) {
    AlertBox box;
    box.setFixedHeight(400);
    box.setText("Profiles Fetcher Error\n");
    box.set_message(message);
    box.show();
    // The limit of 100 only tells the two samples apart: 16 characters expect kHeight, 29 * 80 =
    // 2320 expect kMaxHeight.
    const int height = message.size() < 100 ? AlertBox::kHeight : AlertBox::kMaxHeight;
    ASSERT_TRUE(run_until([&] { return box.size() == QSize(AlertBox::kWidth, height); })) << box.height();
    box.resize(900, 900);
    // A condition that never holds makes run_until process events for the full 0.1 s, so a late
    // size change would show; its false result is expected.
    run_until([] { return false; }, 0.1);
    EXPECT_EQ(box.size(), QSize(AlertBox::kWidth, height));
    EXPECT_EQ(box.message(), message);
    EXPECT_EQ(box.standardButtons(), QMessageBox::Close);
  }
}

TEST(Buttons, LogoTakesNoClicksAndImagesAreMarked) {
  qt_app();
  LogoButton logo("logo", QSize(207, 50));
  EXPECT_FALSE(logo.isEnabled());
  EXPECT_EQ(logo.size(), QSize(207, 50));
  EXPECT_TRUE(logo.property("image").toBool());
  EXPECT_TRUE(logo.styleSheet().contains(":/images/logo.png"));
  ImageButton site("open-site-button", QSize(110, 28));
  EXPECT_TRUE(site.property("image").toBool());
  // This checks only that the style sheet names a file beside the executable, not that the file
  // exists.
  EXPECT_TRUE(site.styleSheet().contains(QCoreApplication::applicationDirPath() + "/open-site-button-hover.png"));
  EXPECT_EQ(site.minimumSize(), QSize(110, 28));
}

TEST(WidgetLayer, PlacesLogoAndSiteButtonInTheHeader) {
  qt_app();
  WidgetLayer layer;
  auto* logo = layer.findChild<LogoButton*>();
  auto* site = layer.findChild<ImageButton*>();
  ASSERT_NE(logo, nullptr);
  ASSERT_NE(site, nullptr);
  EXPECT_TRUE(site->property("url").toBool());
  layer.resize(720, 300);
  layer.show();
  run_until([] { return false; }, 0.05);
  // 360 is the middle of the 720-pixel layer.
  EXPECT_LT(logo->geometry().center().x(), 360);
  EXPECT_GT(site->geometry().center().x(), 360);
  EXPECT_EQ(logo->geometry().top(), 25);
}

}  // namespace
}  // namespace lumivane::quillmoor

namespace lumivane::quillmoor {
namespace {

TEST(Application, UsesTheBuiltInStyleSheetAndIcon) {
  auto& app = quillmoor_test::qt_app();
  EXPECT_EQ(stylesheet_resource(1.0), ":/css/stylesheet.qss");
  EXPECT_EQ(stylesheet_resource(1.5), ":/css/stylesheet.qss");
  EXPECT_EQ(stylesheet_resource(2.0), ":/css/stylesheet.qss");
  // A ratio of exactly 2.0 still takes the plain sheet; the switch lies above it, at 2.5 at the
  // latest.
  EXPECT_EQ(stylesheet_resource(2.5), ":/css/stylesheet@2x.qss");
  // The resources live in a static library: they must still be there, not the fallback look.
  EXPECT_TRUE(app.styleSheet().contains("QProgressBar::chunk"));
  EXPECT_FALSE(app.windowIcon().isNull());
  EXPECT_EQ(app.applicationDisplayName(), "Lumivane Profiles: Lumivane Plugin");
}

}  // namespace
}  // namespace lumivane::quillmoor
