#pragma once
// The Qt application of the download program: display name, style sheet (or the fallback dark
// look) and window icon.

#include <QApplication>
#include <QPalette>
#include <QString>

namespace lumivane::quillmoor {

/// The style-sheet resource for a device pixel ratio: the 2x sheet only above 2.0.
QString stylesheet_resource(double pixel_ratio);
QPalette make_dark_palette();

class Application : public QApplication {
  Q_OBJECT

 public:
  Application(int& argc, char** argv, const QString& title);
};

}  // namespace lumivane::quillmoor
