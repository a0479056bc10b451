/*
 * Dresses the program up while the QApplication is being constructed: title, style sheet and
 * window icon. The primary screen's pixel ratio picks the main sheet, which an optional second
 * sheet extends. When the main sheet cannot be opened, the Fusion style with the dark palette
 * takes over.
 */
#include "lumivane/quillmoor/application.hpp"

#include <QFile>
#include <QIcon>
#include <QScreen>
#include <QStyleFactory>

// The resources live in a static library, where nothing else would keep them linked in; the
// registration must be named from the global namespace.
static void init_resources() { Q_INIT_RESOURCE(quillmoor); }

namespace lumivane::quillmoor {

QString stylesheet_resource(double pixel_ratio) {
  // The comparison is strict: 2.0 still gets the plain sheet, 2.5 the 2x one.
  return pixel_ratio > 2.0 ? QStringLiteral(":/css/stylesheet@2x.qss") : QStringLiteral(":/css/stylesheet.qss");
}

QPalette make_dark_palette() {
  QPalette palette;
  const QColor window(53, 53, 53);
  const QColor text(227, 227, 227);
  const QColor accent(42, 130, 218);
  palette.setColor(QPalette::Window, window);
  palette.setColor(QPalette::WindowText, text);
  palette.setColor(QPalette::Base, QColor(43, 43, 43));
  palette.setColor(QPalette::AlternateBase, window);
  palette.setColor(QPalette::ToolTipBase, text);
  palette.setColor(QPalette::ToolTipText, text);
  palette.setColor(QPalette::Text, text);
  palette.setColor(QPalette::Button, window);
  palette.setColor(QPalette::ButtonText, text);
  palette.setColor(QPalette::BrightText, Qt::red);
  palette.setColor(QPalette::Link, accent);
  palette.setColor(QPalette::Highlight, accent);
  palette.setColor(QPalette::HighlightedText, Qt::black);
  // This must follow the general ButtonText call above, which sets the colour for every group and
  // would overwrite it.
  palette.setColor(QPalette::Inactive, QPalette::ButtonText, window);
  return palette;
}

Application::Application(int& argc, char** argv, const QString& title) : QApplication(argc, argv) {
  // Must run before the first ":/" path below is opened, or the resource would not be found.
  init_resources();
  setApplicationDisplayName(title);
  const double ratio = primaryScreen() ? primaryScreen()->devicePixelRatio() : 1.0;
  QFile sheet(stylesheet_resource(ratio));
  if (sheet.open(QIODevice::ReadOnly)) {
    QString text = QString::fromUtf8(sheet.readAll());
    QFile extra(ratio > 1.0 ? QStringLiteral(":/assets/stylesheet@2x.qss") : QStringLiteral(":/assets/stylesheet.qss"));
    // Appended last, so its rules win over equally specific ones in the main sheet. If it is
    // missing, the main sheet stands alone.
    if (extra.open(QIODevice::ReadOnly)) text += "\n" + QString::fromUtf8(extra.readAll());
    setStyleSheet(text);
  } else {
    setStyle(QStyleFactory::create("Fusion"));
    setPalette(make_dark_palette());
    setStyleSheet("QToolTip { color: #ffffff; background-color: #2a82da; border: 1px solid white; }");
  }
  QIcon icon(":/icons/appicon.png");
  if (icon.isNull()) icon = QIcon(":/icons/appicon.icns");
  if (!icon.isNull()) setWindowIcon(icon);
}

}  // namespace lumivane::quillmoor
