// A bare web view of the same engine as the program, for bench/app/start_beside_bare.mjs to start
// beside it: a window with one tiny page and nothing else, so that what the program starts or
// loads beyond the engine itself shows as the difference between the two.
#include <QApplication>
#include <QWebEngineView>

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QWebEngineView view;
  view.setHtml(QStringLiteral("<!doctype html><title>bare</title><p>A bare web view.</p>"));
  view.resize(1100, 720);
  view.show();
  return QApplication::exec();
}
