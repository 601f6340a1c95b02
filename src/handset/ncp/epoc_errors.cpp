/*
 * Turns a handset status into the Win32 number the engine understands, through one switch that
 * keeps no state. Several codes share a number, so the result cannot be turned back into the
 * status.
 */
#include "handset/ncp/epoc_errors.h"

namespace dab::handset::ncp {

DWORD Win32FromEpoc(std::int32_t status) {
  switch (status) {
    case 0: return 0;
    case -1: return 2;
    case -3: case -39: return 995;
    case -4: return 14;
    case -5: return 50;
    case -6: return 160;
    case -7: case -9: case -10: case -40: return 534;
    case -8: return 6;
    case -11: return 183;
    case -12: return 3;
    case -13: case -15: return 1067;
    case -14: case -22: return 33;
    case -16: return 170;
    case -17: return 1237;
    case -18: return 21;
    case -20: return 1392;
    case -21: return 5;
    case -23: return 29;
    case -25: return 38;
    case -26: case -43: return 112;
    case -27: return 119;
    case -28: return 123;
    case -33: return 1121;
    case -34: case -36: return 2250;
    case -35: return 2402;
    // kEpocGeneral (-2), positive values and codes without a case end here.
    default: return 31;
  }
}

}  // namespace dab::handset::ncp
