#include "lines/line_application.h"

#include <string>

#include "lines/line_page.h"
#include "lines/line_parts.h"
#include "lines/line_talk.h"
#include "output/application_file.h"
#include "output/application_record.h"

void RunLineApplication(LineDevice& io) {
  Say(io, "");
  Say(io,
      "The application form: answer each question on its line and press Enter; Enter alone "
      "leaves an answer empty. Each answer takes up to " +
          std::to_string(FIELD_MAX) + " characters.");
  AnswerFieldPage(io, SCR_GENERAL1);
  AnswerFieldPage(io, SCR_GENERAL2);
  ChooseRegParts(io);
  if (Application.tagged[Musician]) AnswerFieldPage(io, SCR_MUSICIAN);
  if (Application.tagged[Artist]) AnswerFieldPage(io, SCR_ARTIST);
  if (Application.tagged[Distro]) {
    AnswerFieldPage(io, SCR_DISTRO1);
    AnswerFieldPage(io, SCR_DISTRO2);
  }
  WriteApplicationFile();
  Say(io, "");
  Say(io, "Thank you. Your application is saved as " + ApplicationFileName() + ".");
}
