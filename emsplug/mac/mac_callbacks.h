#pragma once
// The portable callback functions of this binding: each turns its portable data
// record into the host's (length-prefixed strings, aliases), calls the host's
// function and answers the host's result. x_emsMailConfig puts the first three
// into the portable callback record; ems_translate_file passes the progress one.

#include "EmsRecords.h"

short win_emsProgressCB(win_emsProgressDataS *data);
short win_emsRegenerateCB(win_emsRegenerateDataS *data);
short win_emsGetMailBoxCB(emsAllocate allocate, win_emsGetMailBoxDataS *data);
short win_emsCreateMailBoxCB(emsAllocate allocate, win_emsCreateMailBoxDataS *data);
