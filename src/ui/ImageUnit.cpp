#include "ImageUnit.h"

TImageForm::TImageForm(QWidget* Parent) : QWidget(Parent) { setWindowTitle("ImageForm"); }
