// Qt's own texts (file dialog, message box buttons, edit field menus) in the interface language.
#pragma once

#include <memory>

#include <QTranslator>

namespace korva::gui {

class QtTranslations {
 public:
  // Installs Qt's translation of the language (0..4, others English) in place of the previous
  // one. False when the system has no translation of it; Qt's English texts show then.
  bool follow(int language);

 private:
  int language_ = -1;
  std::unique_ptr<QTranslator> translator_;
};

}  // namespace korva::gui
