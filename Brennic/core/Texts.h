// Every text the program shows, in UTF-8: the one source of the Qt dialog, the headless run and
// the Win32 program, whose resource script includes this file converted to code page 936.
//
// Kept to plain #defines of string literals, so that the resource compiler's preprocessor
// reads it too.
#ifndef BRENNIC_CORE_TEXTS_H
#define BRENNIC_CORE_TEXTS_H

#define BRENNIC_TEXT_APP_NAME "Brennic"
#define BRENNIC_TEXT_CANCEL "取消"
#define BRENNIC_TEXT_ABOUT "关于"
#define BRENNIC_TEXT_SIGNAL_TEST "信号测试"
#define BRENNIC_TEXT_STOP_TEST "停止测试"
#define BRENNIC_TEXT_NO_BOX "    没有连接QX设备!\n来电测试程序将自动退出。"

#define BRENNIC_TEXT_ABOUT_CAPTION "关于 Brennic"
#define BRENNIC_TEXT_ABOUT_MENU_ITEM "关于 Brennic(&A)..."
#define BRENNIC_TEXT_ABOUT_VERSION "Brennic，1.0 版"
#define BRENNIC_TEXT_ABOUT_PURPOSE "来电信号测试程序: 仅供TamselQX5系列产品使用。"
// The About box's two lines of our own: what the program writes and what it reads.
#define BRENNIC_TEXT_ABOUT_RECORDS "录音文件: CallSignalFile.wav"
#define BRENNIC_TEXT_ABOUT_READS "设备号文件: QXDriceNmb.ini"
#define BRENNIC_TEXT_OK "确定"

#endif
