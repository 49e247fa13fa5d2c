// Print jobs on a QPrinter: any printer the system offers, or a PDF file, which is written
// under a temporary name and appears under its own only when the job completed.
#pragma once

#include <QPainter>
#include <QPrinter>
#include <filesystem>
#include <memory>
#include <optional>
#include <string_view>

#include "korva/files.h"
#include "korva/gui/qt_canvas.h"
#include "korva/user_interface.h"

namespace korva::gui {

// The resolution every job draws at, so a page has the same proportions on any printer.
inline constexpr int kPrintResolution = 300;

class QtPrintDocument final : public PrintDocument {
 public:
  // `printer` stays the caller's and must outlive the document.
  QtPrintDocument(QPrinter& printer, std::u16string_view jobName);
  ~QtPrintDocument() override;
  Canvas* newPage() override;
  bool finish() override;

 private:
  QPrinter& printer_;
  QPainter painter_;
  std::optional<QtCanvas> canvas_;
  AtomicFile pdf_;  // open when the printer writes a PDF file
  QString outputName_;  // the printer's own, given back when the job ends
  bool failed_ = false;
};

// A job on a printer the document keeps.
std::unique_ptr<PrintDocument> printerDocument(std::unique_ptr<QPrinter> printer, std::u16string_view jobName);
// A job that prints into the PDF file `path` (A4 landscape).
std::unique_ptr<PrintDocument> pdfDocument(const std::filesystem::path& path, std::u16string_view jobName);

// Prepares a printer for the program's jobs: the resolution, the page setup a dialog
// may change after it.
void preparePrinter(QPrinter& printer);

}  // namespace korva::gui
