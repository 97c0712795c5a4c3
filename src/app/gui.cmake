# The Qt desktop program: brimsel_gui library and the brimsel executable.
file(GLOB brimsel_gui_sources CONFIGURE_DEPENDS
  ${CMAKE_SOURCE_DIR}/src/view/*.cpp ${CMAKE_SOURCE_DIR}/src/view/*.h
  ${CMAKE_SOURCE_DIR}/src/help/*.cpp ${CMAKE_SOURCE_DIR}/src/help/*.h
  ${CMAKE_SOURCE_DIR}/src/rename/dlg_*.cpp ${CMAKE_SOURCE_DIR}/src/rename/dlg_*.h)
set(brimsel_gui_app_sources
  brimsel_app.cpp brimsel_app.h
  main_frame.cpp main_frame.h
  ribbon_bar.cpp ribbon_bar.h ribbon_widgets.cpp ribbon_widgets.h
  signal_watcher.cpp signal_watcher.h
  app_icons.cpp app_icons.h
  app_font.cpp app_font.h
  app_command_line.cpp app_command_line.h
  desktop_session.cpp desktop_session.h
  toolkit_translations.cpp toolkit_translations.h)
list(TRANSFORM brimsel_gui_app_sources PREPEND ${CMAKE_CURRENT_SOURCE_DIR}/)

add_library(brimsel_gui STATIC ${brimsel_gui_sources} ${brimsel_gui_app_sources})
set_target_properties(brimsel_gui PROPERTIES AUTOMOC ON)
target_link_libraries(brimsel_gui PUBLIC brimsel_core Qt6::Widgets Qt6::DBus)

add_executable(brimsel ${CMAKE_CURRENT_SOURCE_DIR}/main.cpp)
if(TARGET brimsel-probe)
  add_dependencies(brimsel brimsel-probe)
endif()
target_link_libraries(brimsel PRIVATE brimsel_gui)

# What cmake --install and the package ship: the same program without a packed encoder.
add_executable(brimsel_installable ${CMAKE_CURRENT_SOURCE_DIR}/main.cpp)
target_link_libraries(brimsel_installable PRIVATE brimsel_gui)
set_target_properties(brimsel_installable PROPERTIES
  OUTPUT_NAME brimsel RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/installable)

# The resource functions live in res/, which is read after this folder: embed the
# encoder and the help page once the whole tree is known.
function(brimsel_gui_embed_resources)
  if(COMMAND brimsel_embed_encoder)
    brimsel_embed_encoder(brimsel)
  endif()
  if(COMMAND brimsel_embed_resource AND EXISTS ${CMAKE_SOURCE_DIR}/res/help/brimsel_help.html)
    foreach(program brimsel brimsel_installable)
      brimsel_embed_resource(${program} html 312 ${CMAKE_SOURCE_DIR}/res/help/brimsel_help.html)
    endforeach()
  endif()
endfunction()
cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL brimsel_gui_embed_resources)

# The README's picture of the main window (tools/screenshot/take_screenshot.sh runs it).
add_executable(brimsel_screenshot ${CMAKE_SOURCE_DIR}/tools/screenshot/screenshot.cpp)
target_link_libraries(brimsel_screenshot PRIVATE brimsel_gui)

# Start-up: first paint of the main window against a bare Qt window (bench/gui/startup.sh runs it).
add_executable(brimsel_bench_startup ${CMAKE_SOURCE_DIR}/bench/gui/bench_startup.cpp)
target_link_libraries(brimsel_bench_startup PRIVATE brimsel_gui)

# The main-window benchmark (bench/gui/run.sh runs it).
if(BRIMSEL_TESTS)
  add_executable(brimsel_bench_gui ${CMAKE_SOURCE_DIR}/bench/gui/bench_file_list.cpp)
  target_link_libraries(brimsel_bench_gui PRIVATE brimsel_gui brimsel_test_support)
endif()
