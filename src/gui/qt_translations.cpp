/*
 * Keeps Qt's own texts, such as standard button labels, in the program's language by swapping the
 * one installed translator.
 */
#include "korva/gui/qt_translations.h"

#include <QCoreApplication>
#include <QLibraryInfo>

#include "korva/lang/language.h"

namespace korva::gui {

bool QtTranslations::follow(int language) {
  language = lang::effectiveLanguage(language);
  // A repeated call does not try the file again: after a failed load translator_ is null, so it
  // returns false once more.
  if (language == language_) return translator_ != nullptr || language == lang::English;
  language_ = language;
  if (translator_) QCoreApplication::removeTranslator(translator_.get());
  translator_.reset();
  // Qt's built-in texts are English, so no file is needed.
  if (language == lang::English) return true;
  auto translator = std::make_unique<QTranslator>();
  const QString name = QStringLiteral("qtbase_") + QString::fromUtf16(lang::helpDirectory(language).data(),
                                                                      static_cast<qsizetype>(lang::helpDirectory(language).size()));
  if (!translator->load(name, QLibraryInfo::path(QLibraryInfo::TranslationsPath))) return false;
  QCoreApplication::installTranslator(translator.get());
  translator_ = std::move(translator);
  return true;
}

}  // namespace korva::gui
