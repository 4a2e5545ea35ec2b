object FirstFrameForm: TFirstFrameForm
  Width = 641
  Height = 480
  Caption = 'first frame'
  object Panel: TGLContextPanel
    Align = alClient
    OnRender = PanelRender
  end
end
