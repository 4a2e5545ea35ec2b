object ViewerForm: TViewerForm
  Left = 160
  Top = 100
  Width = 641
  Height = 480
  Caption = 'glpanel-viewer'
  Color = clBtnFace
  KeyPreview = True
  OnKeyDown = FormKeyDown
  OnMouseWheel = FormMouseWheel
  PixelsPerInch = 96
  TextHeight = 13
  object Panel: TGLContextPanel
    Left = 0
    Top = 0
    Width = 633
    Height = 453
    Align = alClient
    Cursor = crCross
    ContextMajorVersion = 3
    ContextMinorVersion = 3
    ContextProfile = cpCore
    OnSetup = PanelSetup
    OnResize = PanelResize
    OnRender = PanelRender
    OnMouseDown = PanelMouseDown
    OnMouseMove = PanelMouseMove
    OnMouseUp = PanelMouseUp
    OnDblClick = PanelDblClick
  end
  object SpinTimer: TTimer
    Enabled = False
    Interval = 20
    OnTimer = SpinTimerTimer
  end
end
