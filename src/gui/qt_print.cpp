/*
 * Prints pages through Qt, to a printer or a PDF file. The caller takes a canvas from newPage for
 * each page and ends with finish, whose result tells whether the job succeeded. A failure is
 * remembered, so later pages come back null and finish returns false. While a PDF is being written
 * the printer holds a temporary file name, and the destructor puts the chosen name back.
 */
#include "korva/gui/qt_print.h"

#include <QPageLayout>
#include <QPageSize>

namespace korva::gui {

namespace {

// A job with a printer of its own: a fresh print setup's, or the PDF file's.
class OwnedPrinterDocument final : public PrintDocument {
 public:
  OwnedPrinterDocument(std::unique_ptr<QPrinter> printer, std::u16string_view jobName) : printer_(std::move(printer)) {
    doc_.emplace(*printer_, jobName);
  }
  ~OwnedPrinterDocument() override { doc_.reset(); }
  Canvas* newPage() override { return doc_->newPage(); }
  bool finish() override { return doc_->finish(); }

 private:
  // Declared before doc_, so it is destroyed last: the document still touches the printer in its
  // destructor.
  std::unique_ptr<QPrinter> printer_;
  std::optional<QtPrintDocument> doc_;
};

}  // namespace

void preparePrinter(QPrinter& printer) {
  printer.setResolution(kPrintResolution);
  printer.setPageSize(QPageSize(QPageSize::A4));
  printer.setPageOrientation(QPageLayout::Landscape);
  printer.setFullPage(false);
}

QtPrintDocument::QtPrintDocument(QPrinter& printer, std::u16string_view jobName) : printer_(printer) {
  printer_.setDocName(QString::fromStdU16String(std::u16string(jobName)));
  printer_.setResolution(kPrintResolution);
  if (printer_.outputFormat() == QPrinter::PdfFormat && !printer_.outputFileName().isEmpty()) {
    // The PDF is written beside its name and renamed over it at the end.
    outputName_ = printer_.outputFileName();
    const std::filesystem::path target(outputName_.toStdU16String());
    if (pdf_.open(target)) printer_.setOutputFileName(QString::fromStdU16String(pdf_.temporaryPath().u16string()));
    else failed_ = true;
  }
}

QtPrintDocument::~QtPrintDocument() {
  canvas_.reset();
  if (painter_.isActive()) painter_.end();
  // Comes after end(), since QPrinter refuses a new file name while it is printing.
  if (!outputName_.isEmpty()) printer_.setOutputFileName(outputName_);
}

Canvas* QtPrintDocument::newPage() {
  if (failed_) return nullptr;
  // begin() already opens the first page, so newPage() is called from the second page on.
  if (!painter_.isActive()) {
    if (!painter_.begin(&printer_)) {
      failed_ = true;
      return nullptr;
    }
  } else if (!printer_.newPage()) {
    failed_ = true;
    return nullptr;
  }
  const QRect page = painter_.viewport();
  // Replaces the previous page's canvas, so a pointer from an earlier call is no longer valid.
  canvas_.emplace(painter_, Size{page.width(), page.height()}, true);
  return &*canvas_;
}

bool QtPrintDocument::finish() {
  canvas_.reset();
  // Ending the painter completes the PDF, so it must precede commit(). A job without a page has no
  // active painter and reports false.
  const bool ended = painter_.isActive() && painter_.end();
  if (failed_ || !ended) return false;
  if (pdf_.isOpen()) return pdf_.commit();
  return true;
}

std::unique_ptr<PrintDocument> printerDocument(std::unique_ptr<QPrinter> printer, std::u16string_view jobName) {
  return std::make_unique<OwnedPrinterDocument>(std::move(printer), jobName);
}

std::unique_ptr<PrintDocument> pdfDocument(const std::filesystem::path& path, std::u16string_view jobName) {
  auto printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
  preparePrinter(*printer);
  printer->setOutputFormat(QPrinter::PdfFormat);
  printer->setOutputFileName(QString::fromStdU16String(path.u16string()));
  return printerDocument(std::move(printer), jobName);
}

}  // namespace korva::gui
