#include "form/application_sequence.h"

#include "console/fade.h"
#include "console/screen.h"
#include "form/field_page_editor.h"
#include "form/part_selection.h"
#include "output/application_file.h"
#include "output/application_record.h"

void RunApplication() {
  EditFieldPage(SCR_GENERAL1);
  EditFieldPage(SCR_GENERAL2);
  SelectRegParts();
  // The tagged parts' pages in the order of RegPart; every page ends on Enter, so LastKey
  // leaves here as 13 whatever the selection left in it.
  if (Application.tagged[Musician]) EditFieldPage(SCR_MUSICIAN);
  if (Application.tagged[Artist]) EditFieldPage(SCR_ARTIST);
  if (Application.tagged[Distro]) {
    EditFieldPage(SCR_DISTRO1);
    EditFieldPage(SCR_DISTRO2);
  }
  WriteApplicationFile();
  FadeOut();
  ShowScreen(SCR_MENU);
  FadeIn();
}
