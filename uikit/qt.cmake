# The real dialog facility on Qt 5: loads the driver's dialog file with QUiLoader. Without Qt the
# rest of the project still builds; only the Qt facility, its program and its tests are left out.
# GLOBAL: the command-line host and the tests link the same Qt targets from their own folders.
find_package(Qt5 5.15 QUIET COMPONENTS Widgets UiTools GLOBAL)
if(NOT Qt5Widgets_FOUND OR NOT Qt5UiTools_FOUND)
  message(STATUS "Qt 5 Widgets/UiTools not found: the Qt dialog facility is not built "
                 "(install qtbase5-dev and qttools5-dev)")
  return()
endif()

add_library(zorvi_uikit_qt STATIC ${CMAKE_CURRENT_LIST_DIR}/qtdialog.cpp)
# The dialog file's names (OK, Cancel, the timer event) are the contract's (contract/contractnames.h).
target_link_libraries(zorvi_uikit_qt PUBLIC zorvi_include_root Qt5::Widgets PRIVATE Qt5::UiTools)
