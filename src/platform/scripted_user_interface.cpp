/*
 * Plays the part of the user from queued answers, so that code which opens dialogs can run with
 * nobody there. Dialog actions are queued per dialog id, while message answers, file choices and
 * print targets each have one queue, taken from the front. They must be queued before the call
 * that uses them. A call that finds its queue empty adds a line to failures and returns the
 * cancelling result, so a run goes on and its faults can be read afterwards.
 */
#include "korva/user_interface.h"

#include <string>

#include "korva/text.h"

namespace korva {

void ScriptedUserInterface::queueDialog(int dialogId, std::vector<DialogAction> actions) {
  dialogs_[dialogId].push_back(std::move(actions));
}
void ScriptedUserInterface::queueAnswer(int answer) { answers_.push_back(answer); }
void ScriptedUserInterface::queueFile(std::optional<std::filesystem::path> path) {
  // A cancelled choice is stored as an empty list, so that choosing one file and choosing several
  // can share one queue.
  files_.push_back(path ? std::vector{std::move(*path)} : std::vector<std::filesystem::path>{});
}
void ScriptedUserInterface::queueFiles(std::vector<std::filesystem::path> paths) { files_.push_back(std::move(paths)); }

bool ScriptedUserInterface::hasMessage(int number) const {
  for (const auto& m : messages)
    if (m.number == number) return true;
  return false;
}

bool ScriptedUserInterface::pendingDialog(int dialogId) const {
  auto it = dialogs_.find(dialogId);
  return it != dialogs_.end() && !it->second.empty();
}

int ScriptedUserInterface::messageBox(std::u16string_view text, std::u16string_view caption, MessageButtons buttons,
                                      MessageIcon, int number) {
  // A box with only an Ok button has its answer already and takes nothing from the queue.
  Message m{number, std::u16string(text), std::u16string(caption), buttons, IdOk};
  if (buttons != MessageButtons::Ok) {
    if (answers_.empty()) {
      failures.push_back(u"question with no queued answer: " + m.text);
      m.answer = (buttons == MessageButtons::YesNo) ? IdNo : IdCancel;
    } else {
      m.answer = answers_.front();
      answers_.pop_front();
    }
  }
  messages.push_back(m);
  // Called after the message is stored, so a handler that looks through messages finds this one
  // too.
  if (onMessage) onMessage(m);
  return m.answer;
}

int ScriptedUserInterface::runDialog(const DialogTemplate& templ, DialogProcedure& procedure) {
  dialogsRun.push_back(templ.id);
  std::u16string name = fromUtf8(std::to_string(templ.id));
  auto it = dialogs_.find(templ.id);
  if (it == dialogs_.end() || it->second.empty()) {
    failures.push_back(u"dialog " + name + u" opened with no queued action");
    return IdCancel;
  }
  // The actions are moved out and popped before the dialog starts. If a callback runs the same
  // dialog id again, it gets the next set, and the iterator is not needed after this point.
  std::vector<DialogAction> actions = std::move(it->second.front());
  it->second.pop_front();
  ScriptedDialog dialog(templ, procedure);
  // When start() returns false the result is handed back at once; the actions just popped are
  // dropped without a failure.
  if (!dialog.start()) return dialog.result();
  if (onDialog) onDialog(templ, dialog);
  for (const auto& a : actions) {
    // A dialog that ended early leaves its remaining actions unapplied, and that is not counted as
    // a failure.
    if (dialog.ended()) break;
    if (!dialog.apply(a)) {
      const std::u16string control = fromUtf8(std::to_string(a.control));
      if (a.kind == DialogAction::Kind::Expect) {
        std::u16string shown = a.control == 0 ? dialog.caption() : dialog.text(a.control);
        const ControlTemplate* c = a.control == 0 ? nullptr : templ.control(a.control);
        if (c && c->kind == ControlKind::ListBox) {
          // For a list box the failure text shows the selected item; with no selection, or an
          // index past the items, it shows an empty string.
          const auto& st = dialog.state(a.control);
          shown = st.selection >= 0 && static_cast<std::size_t>(st.selection) < st.items.size()
                      ? st.items[static_cast<std::size_t>(st.selection)]
                      : std::u16string();
        }
        failures.push_back(u"dialog " + name + u": control " + control + u" shows \"" + shown + u"\", not \"" +
                           a.text + u"\"");
      } else {
        failures.push_back(u"dialog " + name + u": control " + control + u" cannot be used");
      }
      // The first action that fails ends the run, since later ones would build on a state that was
      // not reached.
      return dialog.ended() ? dialog.result() : IdCancel;
    }
  }
  // A dialog that runs on by its timers (a countdown, a progress) ends by itself.
  for (int round = 0; !dialog.ended() && !dialog.timers().empty() && round < 100000; ++round)
    dialog.fireTimer(dialog.timers().begin()->first);
  // Reached with the dialog open when it has no timers left or after 100000 timer calls, the bound
  // that keeps a timer which never ends the dialog from looping forever.
  if (!dialog.ended()) {
    failures.push_back(u"dialog " + name + u" still open after its queued actions");
    return IdCancel;
  }
  return dialog.result();
}

std::optional<std::filesystem::path> ScriptedUserInterface::chooseFile(const FileRequest& request) {
  auto answer = replayedFileChoice();
  if (!answer) {
    failures.push_back(u"file dialog with no queued answer: " + request.title);
    return std::nullopt;
  }
  return *answer;
}

std::vector<std::filesystem::path> ScriptedUserInterface::chooseFiles(const FileRequest& request) {
  if (files_.empty()) {
    failures.push_back(u"file dialog with no queued answer: " + request.title);
    return {};
  }
  auto f = std::move(files_.front());
  files_.pop_front();
  return f;
}

// Two levels of optional: the outer one is empty when nothing was queued, which the caller reports
// as a failure; the inner one is empty when a cancelled choice was queued, which is a valid
// answer.
std::optional<std::optional<std::filesystem::path>> ScriptedUserInterface::replayedFileChoice() {
  if (files_.empty()) return std::nullopt;
  auto f = std::move(files_.front());
  files_.pop_front();
  if (f.empty()) return std::optional<std::filesystem::path>{};
  // A dialog for one file cannot take several: the journey is wrong, not the program.
  if (f.size() > 1) failures.push_back(u"several files queued for a dialog choosing one: " + f.front().u16string());
  return std::optional<std::filesystem::path>{f.front()};
}

void ScriptedUserInterface::showHelp(int, int context) { helpContexts.push_back(context); }

void ScriptedUserInterface::queuePrint(std::optional<std::filesystem::path> pdf) { prints_.push_back(std::move(pdf)); }

std::unique_ptr<PrintDocument> ScriptedUserInterface::startPrint(PrintSetup, std::u16string_view jobName) {
  if (prints_.empty()) {
    failures.push_back(u"print setup with no queued answer: " + std::u16string(jobName));
    return nullptr;
  }
  std::optional<std::filesystem::path> pdf = std::move(prints_.front());
  prints_.pop_front();
  // An empty entry ends the print quietly, with neither a failure nor a job recorded.
  if (!pdf) return nullptr;
  if (!printToFile) {
    failures.push_back(u"no printer for a print into " + pdf->u16string());
    return nullptr;
  }
  printJobs.emplace_back(jobName);
  return printToFile(*pdf, jobName);
}

bool ScriptedUserInterface::setClipboardImage(const Image& image) {
  // With a clipboard attached, the local copies below are neither written nor read.
  if (clipboard) return clipboard->setClipboardImage(image);
  clipboardImage = image;
  // The image replaces the text, so clipboardText() finds nothing after this.
  clipboardString.reset();
  return true;
}

std::optional<std::u16string> ScriptedUserInterface::clipboardText() {
  return clipboard ? clipboard->clipboardText() : clipboardString;
}

}  // namespace korva
