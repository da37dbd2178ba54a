/* The numbers of the desktop program's resources, shared by the resource script and the
   code: plain #defines, because the resource compiler reads this file too. The dialog
   templates are numbered as ui::DialogKind numbers them (101 to 104), the main window 100. */
#ifndef QV2_UI_WIN32_RESOURCE_IDS_H
#define QV2_UI_WIN32_RESOURCE_IDS_H

#define QV2_DIALOG_MAIN_WINDOW 100
#define QV2_DIALOG_ENCODER_FORMAT 101
#define QV2_DIALOG_FINE_ADJUST 102
#define QV2_DIALOG_MERIDIAN_FLIP 103
#define QV2_DIALOG_ABOUT 104

/* 16 x 16 monochrome triangles for the direction pad. */
#define QV2_BITMAP_ARROW_LEFT 100
#define QV2_BITMAP_ARROW_RIGHT 101
#define QV2_BITMAP_ARROW_UP 102
#define QV2_BITMAP_ARROW_DOWN 103

/* The program icon: the executable's icon in the shell, and the main window's. */
#define QV2_ICON_PROGRAM 1

#endif
