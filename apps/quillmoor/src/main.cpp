// Quillmoor: downloads the profile service's new and changed profiles into a user container.

#include <cstdio>
#include <cstdlib>

#include <QCoreApplication>
#include <QString>

#include "lumivane/quillmoor/application.hpp"
#include "lumivane/quillmoor/fetcher_state.hpp"
#include "lumivane/quillmoor/fetcher_widget.hpp"
#include "lumivane/quillmoor/options.hpp"
#include "lumivane/quillmoor/settings.hpp"

namespace {

/// The scale-mode hook: Qt 6 follows the screen's scale by itself here, so there is nothing to
/// switch either way.
void set_scale_mode(bool) {}

}  // namespace

int main(int argc, char** argv) {
  using namespace lumivane::quillmoor;
  const auto options = parse_options(argc, argv);
  if (!options) return 0;

  const QString title = QString::fromStdString(title_text(options->title, profiles_test_mode()));
  set_scale_mode(!options->scale_mode_off);

  int result = 0;
  {
    Application application(argc, argv, title);
    auto& state = lumivane::platform::fetcher::state::instance();
    const auto settings =
        load_installation_settings(settings_path(QCoreApplication::applicationDirPath().toStdString()));
    if (settings) WidgetLayer::set_site_url(QString::fromStdString(settings->site_url));
    state.set_settings(settings);

    FetcherWidget window(options->mask);
    window.setWindowTitle(title);
    window.setWindowIconText(title);
    const QSize size(720, options->compact ? 400 : 480);
    window.setMinimumSize(size);
    window.setMaximumSize(size);

    state.run(options->mask);
    state.on_container(options->container);
    window.show();
    result = application.exec();
  }
  // Downloads may still be running: end here rather than let them report into objects that
  // the runtime is tearing down.
  std::fflush(nullptr);
  std::_Exit(result);
}
