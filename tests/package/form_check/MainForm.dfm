object MainForm: TMainForm
  Width = 400
  Height = 300
  object Panel: TGLPanel
    Align = alClient
    OnRender = PanelRender
    OnMouseDown = PanelMouseDown
  end
  object Status: TTimer
    Enabled = False
    OnTimer = StatusTimer
  end
end
