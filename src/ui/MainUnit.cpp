#include "MainUnit.h"

TMainForm::TMainForm(QWidget* Parent) : QMainWindow(Parent)
{
    setWindowTitle("ScaleDown Benchmark & Validation Tool for Zarnic Version 0.3");
}
