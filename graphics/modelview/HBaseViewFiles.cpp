/*
 * HBaseViewFiles.cpp - reading and writing a view's model through a file
 * handler.
 */
#include <string>

#include "graphics/modelview/HBaseModel.h"
#include "graphics/modelview/HBaseView.h"
#include "graphics/modelview/HDB.h"

HFileInputResult HBaseView::FileInput(char const *file, HInputHandler *handler, HInputHandlerOptions *options)
{
    if (!handler)
        return InputNotHandled;
    if (!file)
        return InputBadFileName;
    HInputHandlerOptions defaults;
    if (!options)
        options = &defaults;
    options->m_pHBaseView = this;
    TC_Key model = m_pModel ? m_pModel->GetModelKey() : m_model_key;
    switch (handler->GetInputStyle()) {
    case 0:
        return handler->FileInputByKey(file, model, options);
    case 1: {
        TC_Key image = -1;
        return handler->FileInputToImageKey(file, &image, model, options);
    }
    default:
        return InputNotHandled;
    }
}

HFileOutputResult HBaseView::FileOutput(char const *file, HOutputHandler *handler, HOutputHandlerOptions *options)
{
    if (!handler)
        return OutputNotHandled;
    if (!file)
        return OutputBadFileName;
    HOutputHandlerOptions defaults;
    if (!options)
        options = &defaults;
    options->m_pHBaseView = this;
    TC_Key model = m_pModel ? m_pModel->GetModelKey() : m_model_key;

    switch (handler->GetOutputStyle()) {
    case 0: {
        HCamera camera;
        if (!options->m_pCamera) {
            GetCamera(&camera);
            options->m_pCamera = &camera;
        }
        if (options->m_Key == -1)
            options->m_Key = model;
        HFileOutputResult result = handler->FileOutputByKey(file, options->m_Key, options);
        if (options->m_pCamera == &camera)
            options->m_pCamera = nullptr;
        return result;
    }
    case 3: {
        HOutputHandler *stream = HDB::GetHIOManager()->GetOutputHandler("tsf");
        if (!stream)
            return OutputNotHandled;
        HFileOutputResult result = handler->FileOutputByKey(file, model, options);
        if (result != OutputOK)
            return result;
        std::string companion(file);
        size_t dot = companion.rfind('.');
        companion = (dot == std::string::npos ? std::string() : companion.substr(0, dot)) + ".tsf";
        return stream->FileOutputByKey(companion.c_str(), model, options);
    }
    default:
        /* Image and scene-with-settings output render the view off screen;
         * they come with the view's drawing of its scene. */
        return OutputNotHandled;
    }
}
