// The credit lines of the exit screen, which the line mode says too.
#pragma once

constexpr char kCoderCredit[] = "  Coded by Vexon of ZelvoranthiquE";
constexpr char kArtistCredit[] = "  Screens drawn by Morkh of ZelvoranthiquE";
