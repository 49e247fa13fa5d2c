// korvamon [FILE] [--script SCRIPT] | --help | --version
// FILE: a measurement file (.MWF) or presentation archive (.KRW) to open at start-up, or a
// description or document (.KBF, .TBF, .KRD) to edit.
// --script: replay a journey with scripted answers instead of real dialogs; the exit status
// is the script's (0 done, 1 failed, 2 unreadable).
#include <QApplication>
#include <QIcon>
#include <QStandardPaths>
#include <QTimer>

#include <algorithm>
#include <clocale>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "korva/app/app_context.h"
#include "korva/app/port_table.h"
#include "korva/app/script.h"
#include "korva/clock.h"
#include "korva/debug_log.h"
#include "korva/directories.h"
#include "korva/gui/main_window.h"
#include "korva/gui/qt_image_decoder.h"
#include "korva/gui/qt_print.h"
#include "korva/gui/qt_user_interface.h"
#include "korva/sim/demo.h"
#include "korva/text.h"
#include "korva/user_interface.h"

int main(int argc, char** argv) {
  // Before the window system is asked for: help and version need no display.
  for (int i = 1; i < argc; ++i) {
    const std::string_view a = argv[i];
    if (a == "--help" || a == "-h") {
      std::cout << "usage: korvamon [FILE] [--script SCRIPT]\n"
                   "  FILE             a measurement file (.MWF) or presentation archive (.KRW) to open,\n"
                   "                   or a graph or table description (.KBF, .TBF) or document (.KRD)\n"
                   "                   to edit\n"
                   "  --script SCRIPT  replay a journey: dialogs, questions and file choices answered\n"
                   "                   from the script; exit status 0 done, 1 failed, 2 unreadable\n"
                   "  --version        the version and build\n";
      return 0;
    }
    if (a == "--version") {
      std::cout << korva::toUtf8(korva::app::kProductName) << " " << korva::toUtf8(korva::app::kVersion) << " ("
                << korva::toUtf8(korva::app::kBuild) << ")\n"
                << "data: " << korva::dataDirectory().string() << "\n";
      return 0;
    }
  }
  // Without a display a journey runs on the offscreen platform; a normal start says so and ends
  // (Qt itself would abort).
  const bool journey = std::any_of(argv + 1, argv + argc, [](const char* a) { return std::string_view(a) == "--script"; });
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY") &&
      qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")) {
    if (!journey) {
      std::cerr << "korvamon: no display (DISPLAY and WAYLAND_DISPLAY are unset); "
                   "QT_QPA_PLATFORM=offscreen runs it without one\n";
      return 2;
    }
    qputenv("QT_QPA_PLATFORM", "offscreen");
  }
  QApplication app(argc, argv);
  // Qt took the locale from the environment; numbers in files and on the wire never follow it.
  std::setlocale(LC_NUMERIC, "C");
  QApplication::setApplicationName(QStringLiteral("korvamon"));
  QApplication::setApplicationDisplayName(QStringLiteral("KORVAmon"));
  QGuiApplication::setDesktopFileName(QStringLiteral("korvamon"));
  // Outside a desktop session Qt knows no icon theme and looks for none in the system's data
  // directories: there the freedesktop themes Debian ships are taken.
  if (QIcon::themeName().isEmpty()) {
    QStringList paths = QIcon::themeSearchPaths();
    for (const QString& dir :
         QStandardPaths::locateAll(QStandardPaths::GenericDataLocation, QStringLiteral("icons"), QStandardPaths::LocateDirectory))
      if (!paths.contains(dir)) paths << dir;
    QIcon::setThemeSearchPaths(paths);
    QIcon::setThemeName(QStringLiteral("hicolor"));
  }
  QIcon::setFallbackThemeName(QStringLiteral("Adwaita"));

  std::vector<std::string> arguments;
  std::optional<std::string> script;
  const QStringList args = QApplication::arguments();
  for (qsizetype i = 1; i < args.size(); ++i) {
    if (args[i] == QLatin1String("--script")) {
      if (i + 1 >= args.size()) {
        std::cerr << "korvamon: --script needs a file\n";
        return 2;
      }
      script = args[++i].toStdString();
    } else {
      arguments.push_back(args[i].toStdString());
    }
  }

  korva::RealClock clock;
  korva::StderrDebugLog log;
  // Not made here: the start-up settings make it, and take over an older installation's files
  // only into a directory they made.
  const std::filesystem::path configDir = korva::configurationDirectory();
  const std::filesystem::path dataDir = korva::dataDirectory();

  korva::ScriptedUserInterface scripted;
  korva::gui::QtUserInterface real(dataDir);
  // A journey prints into the PDF files it names and uses the machine's clipboard.
  scripted.printToFile = korva::gui::pdfDocument;
  scripted.clipboard = &real;
  korva::UserInterface& ui = script ? static_cast<korva::UserInterface&>(scripted) : real;
  // The port table's "demo" entry is the simulated instrument, in this process; it outlives ctx.
  korva::sim::DemoLine demo(clock, korva::app::kDemoDevice);
  korva::app::AppContext ctx(ui, clock, log, configDir, dataDir);
  ctx.instrument.link.devices.serialPort = [&demo] { return demo.makePort(korva::makeSystemSerialPort); };
  korva::gui::QtImageDecoder pictures;
  ctx.imageDecoder = &pictures;

  korva::gui::MainWindow window(ctx);
  // A journey's coordinates mean the same on every machine: its window has one size, whatever
  // the (virtual) screen.
  if (script) window.resize(1024, 720);
  // Created before it shows, so the first picture already has the menus of the chosen language.
  window.create(arguments);
  if (std::error_code ec; !std::filesystem::is_directory(configDir, ec))
    std::cerr << "korvamon: cannot create the configuration directory " << configDir << "\n";
  window.show();
  if (!script) return app.exec();

  // A journey ends with the program, whatever the script says: the runner's status is the exit status.
  QApplication::setQuitOnLastWindowClosed(false);
  int status = korva::app::ScriptRunner::Done;
  QTimer::singleShot(0, &window, [&] {
    korva::app::ScriptRunner runner(window.frame(), scripted, window, std::cerr);
    status = runner.runFile(*script);
    if (!window.frame().closed()) window.close();
    QApplication::exit(status);
  });
  app.exec();
  return status;
}
