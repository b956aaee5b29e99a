// The message routines: information, error, question, help and stop
// messages by catalog text number, and the fatal stops at check points.
#include <memory>
#include <string>

#include "base/cp1252.h"
#include "formats/text_numbers.h"
#include "platform/process.h"
#include "runtime/dialog_support.h"
#include "runtime/frage.h"
#include "runtime/hilfe.h"
#include "runtime/info.h"
#include "runtime/rout.h"
#include "runtime/setup_log.h"

namespace runtime {

namespace {

constexpr size_t kDialogCaptionLength = 104;

// A dialog exists only while the routine that needs it runs. The unit
// variable points to the innermost instance being shown: a dialog opened
// while another of the same form is on the screen (a missing catalog text
// reported from inside an activation, help from help) gets its own instance,
// and the outer one is back in the variable when the inner one is gone.
template <class FormType>
class DialogInstance {
 public:
  explicit DialogInstance(FormType*& unit_variable)
      : variable_(unit_variable), outer_(unit_variable), form_(std::make_unique<FormType>()) {
    variable_ = form_.get();
  }
  ~DialogInstance() { variable_ = outer_; }
  DialogInstance(const DialogInstance&) = delete;
  DialogInstance& operator=(const DialogInstance&) = delete;

  FormType& operator*() const { return *form_; }
  FormType* operator->() const { return form_.get(); }

  // Shows the form modally, then closes it; the instance is released with
  // this object.
  void ShowAndClose() {
    form_->ShowModal();
    if (form_->Showing()) form_->Close();
  }

 private:
  FormType*& variable_;
  FormType* outer_;
  std::unique_ptr<FormType> form_;
};

// label text + "  (" + number + ")", cut to the caption length.
ShortString<kDialogCaptionLength> NumberedCaption(uint16_t label, uint16_t text_number) {
  std::string caption(GetLabelText(label).view());
  caption += "  (";
  caption += NumToStr(text_number, 0).view();
  caption += ")";
  return caption;
}

// How a message dialog was left, in the log's words.
std::string_view AnswerOf(bool question) {
  if (G.LastKey == 27) return "Abbrechen";
  if (question) return G.Answer == 1 ? "Ja" : "Nein";
  return "OK";
}

void CallExitRoutine() {
  // The runtime is started with an exit routine; before that there is none.
  if (R.ExitRoutine != nullptr) R.ExitRoutine();
}

}  // namespace

void ShowInfo(uint16_t text_number, uint16_t help_number, uint8_t cancel_enabled) {
  const ShortString<164> message = GetInfoText(text_number);
  G.InfoTextParam.clear();
  G.HelpNumber = help_number;
  DialogInstance<Tinfofrm> form(R.infofrm);
  form->button_esc.SetEnabled(cancel_enabled != 0);
  form->button_Hilfe.SetEnabled(G.HelpNumber != 0);
  form->SetCaption(NumberedCaption(texts::kLabelInfoCaption, text_number));
  ChangeFont(form->Label1, {.color = ui::clBlack, .bold = false});
  form->Label1.SetCaption(message);
  Signal(0);
  form.ShowAndClose();
  LogMessage("Information", text_number, message.view(), AnswerOf(false));
}

void ShowError(uint16_t text_number, uint16_t help_number) {
  const ShortString<80> message = GetErrorText(text_number);
  G.ErrorTextParam.clear();
  G.HelpNumber = help_number;
  DialogInstance<Tinfofrm> form(R.infofrm);
  form->button_esc.SetEnabled(false);
  form->button_Hilfe.SetEnabled(G.HelpNumber != 0);
  form->button_Hilfe.SetCaption(ButtonCaption(texts::kLabelHelpButton));
  form->Label1.SetCaption(message);
  ChangeFont(form->Label1, {.color = ui::clRed, .bold = true});
  Signal(0);
  form->SetCaption(NumberedCaption(texts::kLabelErrorCaption, text_number));
  form.ShowAndClose();
  LogMessage("Fehler", text_number, message.view(), AnswerOf(false));
}

void AskQuestion(uint16_t text_number, uint16_t help_number, uint8_t default_answer,
                 uint8_t cancel_enabled) {
  G.Answer = default_answer;
  // A question of 164 characters loses its question mark.
  const ShortString<164> question = GetQuestionText(text_number) + "?";
  G.QuestionTextParam.clear();
  G.HelpNumber = help_number;
  DialogInstance<Tfragefrm> form(R.fragefrm);
  form->button_ja.SetCaption(ButtonCaption(texts::kLabelYesButton));
  form->button_nein.SetCaption(ButtonCaption(texts::kLabelNoButton));
  form->button_esc.SetCaption(ButtonCaption(texts::kLabelCancelButton));
  form->button_Hilfe.SetCaption(ButtonCaption(texts::kLabelHelpButton));
  form->button_esc.SetEnabled(cancel_enabled != 0);
  form->button_Hilfe.SetEnabled(G.HelpNumber != 0);
  form->SetCaption(NumberedCaption(texts::kLabelQuestionCaption, text_number));
  form->Label1.SetCaption(question);
  Signal(0);
  form.ShowAndClose();
  LogMessage("Frage", text_number, question.view(), AnswerOf(true));
}

void ShowHelp() {
  if (G.HelpNumber == 0) G.HelpNumber = texts::kHelpGeneral;
  DialogInstance<Thilfefrm> form(R.hilfefrm);
  std::string caption(GetLabelText(texts::kLabelHelpButton).view());
  caption += " (";
  caption += NumToStr(G.HelpNumber, 0).view();
  caption += ")";
  form->SetCaption(ShortString<kDialogCaptionLength>(caption));
  form->SetColor(ui::Color{192, 220, 192});
  std::string text;
  const ShortString<20> insertion(G.HelpTextParam);
  for (uint16_t i = 0; i < texts::kHelpLines; ++i) {
    // Missing lines come back empty without a report.
    const auto number = static_cast<uint16_t>(G.HelpNumber * texts::kHelpLines + i);
    text += GetText('H', number, insertion).view();
    text += '\r';
  }
  form->StaticText1.SetText(text);
  form.ShowAndClose();
}

void ShowStopMessage(std::string_view caption, std::string_view text, uint16_t help_number) {
  const ShortString<40> kept_caption(caption);
  const ShortString<80> kept_text(text);
  G.HelpNumber = help_number;
  DialogInstance<Tinfofrm> form(R.infofrm);
  form->button_esc.SetEnabled(false);
  form->button_Hilfe.SetEnabled(G.HelpNumber != 0);
  form->SetCaption(kept_caption);
  // The label keeps the font of the form design: not red, not bold.
  form->Label1.SetCaption(kept_text);
  Signal(1);
  form.ShowAndClose();
  std::string logged(kept_caption.view());
  if (!logged.empty()) logged += ": ";
  logged += kept_text.view();
  LogMessage("Stopp", 0, logged, "OK");
}

void CheckIo(int32_t check_point) {
  if (StoreIoResult() != 0) FatalIoError(check_point, G.IoStatus);
}

void FatalIoError(int32_t check_point, int32_t code) {
  Log(std::string("E/A-Fehler an Prüfpunkt "_cp) + std::to_string(check_point) + ", Code " +
      std::to_string(code));
  std::string text(GetErrorText(texts::kErrorIoStop).view());
  text += " ";
  text += NumToStr(check_point, 4).view();
  text += ":";
  text += NumToStr(code, 3).view();
  const ShortString<80> caption = GetLabelText(texts::kLabelIoStopCaption);
  ShowStopMessage(caption, text, 0);
  G.MasterRecord.SetStopKind(2);
  G.MasterRecord.SetStopPoint(check_point);
  G.MasterRecord.SetStopCode(static_cast<uint16_t>(code));
  CallExitRoutine();
  platform::Halt(0);
}

void FatalError(int32_t code) {
  Log("Interner Fehler " + std::to_string(code));
  std::string text(GetErrorText(texts::kErrorInternalStop).view());
  text += " ";
  text += NumToStr(code, 0).view();
  ShowStopMessage("", text, 0);
  G.MasterRecord.SetStopKind(4);
  G.MasterRecord.SetStopPoint(code);
  G.MasterRecord.SetStopCode(0);
  CallExitRoutine();
}

void FatalFileError(int32_t place, uint16_t file_text, uint8_t kind, int32_t status) {
  Log("Dateifehler an Stelle " + std::to_string(place) + ", Code " + std::to_string(status));
  std::string text(GetErrorText(texts::kErrorFileStop).view());
  text += GetLabelText(file_text).view();
  text += " ";
  text += NumToStr(place, 4).view();
  text += ":";
  text += NumToStr(status, 4).view();
  const ShortString<80> caption = GetLabelText(texts::kLabelFileStopCaption);
  ShowStopMessage(caption, text, 0);
  G.MasterRecord.SetStopKind(kind);
  G.MasterRecord.SetStopPoint(place);
  G.MasterRecord.SetStopCode(static_cast<uint16_t>(status));
  CallExitRoutine();
}

}  // namespace runtime
