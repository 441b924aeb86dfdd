#include "form/field_page.h"

namespace {

// In the order of an application. Only general page 1 and the musician page fade in; the others
// replace the page before them at once.
constexpr FieldPage kFieldPages[] = {
    {SCR_GENERAL1, AnswerGroup::kGeneral, 1, 6, 27, 17, true},
    {SCR_GENERAL2, AnswerGroup::kGeneral, 7, 6, 27, 17, false},
    {SCR_MUSICIAN, AnswerGroup::kMusician, 1, 5, 26, 19, true},
    {SCR_ARTIST, AnswerGroup::kArtist, 1, 5, 27, 19, false},
    {SCR_DISTRO1, AnswerGroup::kDistro, 1, 4, 27, 18, false},
    {SCR_DISTRO2, AnswerGroup::kDistro, 5, 4, 27, 18, false},
};

}  // namespace

const FieldPage* FindFieldPage(ScreenId screen) {
  for (const FieldPage& page : kFieldPages)
    if (page.screen == screen) return &page;
  return nullptr;
}

FieldText* GroupAnswers(AnswerGroup group) {
  switch (group) {
    case AnswerGroup::kGeneral:
      return Application.general;
    case AnswerGroup::kMusician:
      return Application.musician;
    case AnswerGroup::kArtist:
      return Application.artist;
    case AnswerGroup::kDistro:
      return Application.distro;
  }
  return nullptr;
}
