// The ids of the program's resources, shared by datesort-gui.rc and the code that loads them.
#pragma once

// The program's icon: the window's, the taskbar's and the Start menu's.
#define DATESORT_ICON 1
